// The page's state, the back end it talks to, and how answers reach it: `apply` takes in a
// snapshot, `render` redraws, and a `Loader` keeps one view's asynchronous answer apart from
// its drawing.

export const shell = globalThis.__KERNWELL__;

export const DEFAULT_SAMPLE = 'Handgloves & Quartz Sphinx 0123';

export const state = {
  faces: [],
  // Whether `faces` holds every face of the library: a large library's first answer holds only
  // its first families, and the page counts nothing until the rest has arrived.
  complete: false,
  families: 0,
  active: 0,
  watched: [],
  conflicts: [],
  needsAttention: [],
  partiallyActive: [],
  // Why the library is not saved (the back end keeps the change in memory), or null.
  saveProblem: null,
  // Font files the last scan left out because their names are not valid UTF-8.
  namesLeftOut: 0,
  // Some folder is not watched (the system's limit): the library is rescanned on focus.
  watchLimitReached: false,
  attentionReasons: {},
  // A quiet word on a face's copies elsewhere (not a conflict), by face id.
  copyNotes: {},
  section: 'all',
  // The face the inspector shows; the ids picked in the list with it (selection.js), and the
  // face a Shift range starts from.
  selection: null,
  picked: new Set(),
  anchor: null,
  tab: 'Waterfall',
  // The code point picked in the Characters tab, or null.
  character: null,
  // Whether the search field looks for faces by the characters they map.
  searchCharacters: false,
  filters: { script: new Set(), style: new Set(), location: new Set() },
  search: '',
  sample: DEFAULT_SAMPLE,
  size: 26,
  showHidden: false,
  languages: [],
  campaigns: [],
  campaign: null,
  matrix: [],
  matchScript: null,
  proofRole: null,
  proofText: '',
  // How long Undo is offered, and the most characters a preview subset may hold; both are the
  // back end's, taken from each snapshot.
  undoSeconds: 10,
  previewCharacters: 0,
  // The fonts the page has loaded or is loading (fonts.js), each for the stamp of the file it
  // was loaded from: a face whose file has another stamp now is loaded again.
  fonts: {
    // Whole faces by id: { stamp, status: 'loading' | 'ready', font, replaces }.
    faces: new Map(),
    // Preview subsets of list rows by id, in order of last use: { stamp, chars, font, ready,
    // replaces }.
    previews: new Map(),
    // The stamp of each face whose file would not load, by id.
    failed: new Map(),
    // Faces whose rows are near the list's visible area, and those that have been on the screen
    // since they were drawn.
    near: new Set(),
    seen: new Set(),
  },
  // Counts the snapshots taken in, so that views asked of the library ask again after one.
  libraryVersion: 0,
  // 'open', or 'lost' once the server has stopped or refuses this page's token (connection.js).
  connection: 'open',
};

// Faces by id, built once per snapshot.
let faceIndex = { faces: null, byId: new Map() };
export function faceById(id) {
  if (faceIndex.faces !== state.faces) {
    faceIndex = { faces: state.faces, byId: new Map(state.faces.map((face) => [face.id, face])) };
  }
  return faceIndex.byId.get(id);
}

// Sends any text to the back end's log; a failure to send is swallowed.
export function note(text) {
  try {
    Promise.resolve(shell.invoke('log', { message: String(text) })).catch(() => {});
  } catch {
    // The log is the last resort; nothing more can be done when it fails.
  }
}

const hooks = { render: () => {}, snapshotTaken: async () => {} };

// The drawing pass and what must be fetched again after a snapshot, set once by the start.
export function setHooks({ render, snapshotTaken }) {
  hooks.render = render;
  hooks.snapshotTaken = snapshotTaken;
}

export const render = () => hooks.render();

// Takes in the snapshot `pending` answers (if any) and draws everything; `complete` is false
// for a snapshot of only the library's first families.
export async function apply(pending, complete = true) {
  const snapshot = await pending;
  if (snapshot) {
    state.complete = complete;
    state.faces = snapshot.faces;
    state.families = snapshot.families;
    state.active = snapshot.active;
    state.watched = snapshot.watchedFolders;
    state.conflicts = snapshot.conflicts;
    state.needsAttention = snapshot.needsAttention;
    state.partiallyActive = snapshot.partiallyActive;
    state.saveProblem = snapshot.saveProblem;
    state.namesLeftOut = snapshot.namesLeftOut;
    state.watchLimitReached = snapshot.watchLimitReached;
    state.attentionReasons = snapshot.attentionReasons || {};
    state.copyNotes = snapshot.notes || {};
    state.undoSeconds = snapshot.undoSeconds;
    state.previewCharacters = snapshot.previewCharacters;
    state.libraryVersion += 1;
    await hooks.snapshotTaken();
  }
  render();
}

// One view's asynchronous answer. `want(key, ask)` asks again only when the key differs from
// the last one asked; an answer that arrives after a newer `want` is dropped, so a slow answer
// never lands in a view that has moved on. `redraw` is called when the wanted answer arrives.
export class Loader {
  constructor(redraw) {
    this.redraw = redraw;
    this.key = null;
    this.status = 'idle';
    this.answer = undefined;
  }

  want(key, ask) {
    if (key === this.key) return;
    this.key = key;
    this.status = 'loading';
    this.answer = undefined;
    Promise.resolve()
      .then(ask)
      .then(
        (answer) => this.settle(key, 'ready', answer),
        (error) => {
          // Without a connection the view is not at fault: it stays as it was, under the banner.
          if (state.connection === 'lost') return;
          note(`rejection: ${error && error.message ? error.message : error}`);
          this.settle(key, 'failed', undefined);
        },
      );
  }

  settle(key, status, answer) {
    if (key !== this.key) return;
    this.status = status;
    this.answer = answer;
    this.redraw();
  }

  // The answer for `key`, or undefined while it is on its way (or was asked for another key).
  for(key) {
    return key === this.key && this.status === 'ready' ? this.answer : undefined;
  }

  // Forgets the last key, so the next `want` asks again whatever its key.
  reset() {
    this.key = null;
    this.status = 'idle';
    this.answer = undefined;
  }
}
