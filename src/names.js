// Output file names for copies derived from the open document.

// An extension is a final "." followed by one or more ASCII letters, digits or underscores.
const EXTENSION_RE = /\.[A-Za-z0-9_]+$/;

/**
 * Inserts `suffix` before the name's extension; a name without one gets the suffix and
 * `fallbackExt` appended. withSuffix('quote.pdf', '-signed', '.zel') → 'quote-signed.pdf'.
 */
export function withSuffix(name, suffix, fallbackExt) {
  const match = EXTENSION_RE.exec(name);
  if (!match) return name + suffix + fallbackExt;
  return name.slice(0, match.index) + suffix + match[0];
}
