// Container side panel (work in progress).
export async function renderZelPanel() {}
