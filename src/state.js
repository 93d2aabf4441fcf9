// The viewer state: one record of the current document and every tool's state.

/** A record with every field at its start-up value, in the documented order. */
export function freshState() {
  return {
    name: '',
    bytes: null,
    doc: null,
    numPages: 0,
    zoom: 1,
    baseW: 0,
    dims: [],
    rendered: new Map(),
    thumbRendered: new Set(),
    obs: null,
    thumbObs: null,
    textIndex: null,
    matches: [],
    matchPos: -1,
    zel: null,
    damaged: false,
    srcUrl: null,
    path: null,
    ext: '',
    editable: false,
    editing: false,
    raw: '',
    dirty: false,
    isPdf: false,
    annos: [],
    tool: null,
    sig: null,
    pending: null,
    formData: {},
    hasForm: false,
  };
}

/** The one live state object; modules keep this reference, so it is changed in place. */
export const S = freshState();
