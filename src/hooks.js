// Hooks the page view calls at layout, render and zoom; the markup layer, the signature
// placement and the form layer fill them in.

/** Installs the markup press handler on a page's annotation layer (page number `page`). */
export function attachMarkupHandlers(_layer, _page) {}

/** Redraws every annotation record on every layer. */
export function renderAnnos() {}

/** Redraws the pending signature placement. */
export function renderPending() {}

/** Builds page i's form fields into its wrapper, once per wrapper (not awaited). */
export async function buildFormFields(_page, _i, _wrap) {}

/** Sets the form fields' font sizes from the wrappers' current heights. */
export function scaleFormFonts() {}
