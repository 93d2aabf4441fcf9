// Tool hooks called by the page view; the markup, signing and form tools fill them in.
export function attachMarkupHandlers(_pageNum, _wrap) {}
export function renderAnnos(_pageNum) {}
export function renderPending(_pageNum) {}
export async function buildFormFields(_pageNum, _page, _viewport) {}
export function scaleFormFonts() {}
