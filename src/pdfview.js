// PDF page view (work in progress).
export { attachMarkupHandlers, renderAnnos, renderPending, buildFormFields, scaleFormFonts } from './hooks.js';

export async function openPdf(_bytes) {}
export function closePdf() {}
export function wirePdfView() {}
