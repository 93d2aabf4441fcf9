// Entries of the format viewers (Word, sheets, slides, e-mail, HEIC, TIFF, Markdown, RTF,
// ZIP). Until each viewer lands, its entry shows what the shell can: Markdown as text,
// everything else in the fallback panel with its "Open as text" way out.
import { S } from './state.js';
import { showInfo, showText } from './formats.js';

const fallback = (bytes) => showInfo(S.name, bytes);

export const showHeic = async (bytes) => fallback(bytes);
export const showTiff = async (bytes) => fallback(bytes);
export const showEml = async (bytes) => fallback(bytes);
export const showMsg = async (bytes) => fallback(bytes);
export const showMarkdown = async (bytes) => showText(bytes, S.ext || 'md');
export const showRtf = (bytes) => fallback(bytes);
export const showZip = async (bytes) => fallback(bytes);
export const showDocx = async (bytes) => fallback(bytes);
export const showSheet = async (bytes) => fallback(bytes);
export const showPptx = async (bytes) => fallback(bytes);
export const showLegacy = (name, bytes, _e) => showInfo(name, bytes);
