// PDFs made for the page tests with pdf-lib: text pages of given sizes, and many-page files.
import { PDFDocument, StandardFonts } from 'pdf-lib';

/**
 * A PDF whose pages hold the given lines of text. `pages` is a list of
 * { lines: [text…], size: [width, height] } (size defaults to US Letter).
 */
export async function makePdf(pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (const { lines = [], size = [612, 792] } of pages) {
    const page = doc.addPage(size);
    lines.forEach((text, k) => {
      page.drawText(text, { x: 50, y: size[1] - 60 - k * 16, size: 11, font });
    });
  }
  return doc.save({ useObjectStreams: false });
}

/** `count` Letter pages, each saying which page it is, plus `extra(i)` lines when given. */
export function numberedPdf(count, extra = () => []) {
  return makePdf(Array.from({ length: count }, (_, k) => ({
    lines: [`This is page ${k + 1} of ${count}`, ...extra(k + 1)],
  })));
}
