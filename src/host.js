// Access to the desktop host bridge. Its presence at start-up is what makes desktop mode.

const bridge = typeof window !== 'undefined' ? window.zelHost ?? null : null;

export const isDesktop = bridge !== null;

/** Runs a host command; resolves with its JSON result, rejects with its error text. */
export function invoke(command, args) {
  return bridge.invoke(command, args);
}

/** Subscribes to a host event; the handler gets `{ event, payload }`. Returns unsubscribe. */
export function listen(event, handler) {
  return bridge.listen(event, handler);
}

/** The local-file URL from which the page can fetch or play `path`. */
export function fileUrl(path) {
  return bridge.convertFileSrc(path);
}
