// Document search (work in progress).
export function wireSearch() {}
