// Font loading: each face's font file comes through the shell's kwfont URL into the document's
// font set, once per page; rows load their face only when they come near the screen.
import { $, cssString } from './dom.js';
import { note, shell } from './state.js';

// The page's own fallback font: every character a face does not map is drawn as an empty box.
export const BOX_FAMILY = 'kw-box';
const LOAD_MARGIN = '400px';

// Faces whose loading has started or succeeded, and faces whose loading failed. Never cleared.
export const loaded = new Set();
export const failed = new Set();
// Faces whose font is in the document: only these may be named in a font-family list, since a
// face still loading would draw as boxes meanwhile.
const ready = new Set();

export const cssFamily = (id) => `kw-${id}`;
// The font-family list of a loaded face: the face, then the box font for what it lacks.
const fontStack = (id) => `${cssString(cssFamily(id))}, ${cssString(BOX_FAMILY)}`;

const failureListeners = [];
// `listener(face)` runs when a face fails to load.
export function onPreviewFailed(listener) {
  failureListeners.push(listener);
}

export async function ensureFont(face) {
  if (loaded.has(face.id) || failed.has(face.id)) return;
  loaded.add(face.id);
  try {
    const font = new FontFace(cssFamily(face.id), `url(${cssString(shell.convertFileSrc(face.id))})`);
    await font.load();
    document.fonts.add(font);
    ready.add(face.id);
    for (const node of document.querySelectorAll(`[data-font="${CSS.escape(face.id)}"]`)) {
      node.style.fontFamily = fontStack(face.id);
    }
  } catch (err) {
    loaded.delete(face.id);
    failed.add(face.id);
    const reason = err && err.message ? err.message : err;
    note(`preview failed: ${face.family} ${face.style} [${face.format}] ${face.path}#${face.index} - ${reason}`);
    for (const listener of failureListeners) listener(face);
  }
}

// Sets a node in the face when it has loaded; until then ensureFont will set it.
export function setInFace(node, face) {
  node.dataset.font = face.id;
  if (ready.has(face.id)) node.style.fontFamily = fontStack(face.id);
  return node;
}

export const loadBoxFont = () => document.fonts.load(`16px ${cssString(BOX_FAMILY)}`).catch(note);

// Rows near the list's visible area load their face. The list scrolls by itself, so it is the
// observer's root: a viewport root would clip at the list's edges and never see the margin.
let rowObserver = null;
let faceOf = () => null;

function observer() {
  rowObserver ||= new IntersectionObserver(onRowsSeen, { root: $('list'), rootMargin: `${LOAD_MARGIN} 0px` });
  return rowObserver;
}

function onRowsSeen(entries) {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    rowObserver.unobserve(entry.target);
    const face = faceOf(entry.target.dataset.faceId);
    if (face) ensureFont(face);
  }
}

// Watches a row (carrying data-face-id) until it comes near the screen; `lookup` finds faces.
export function watchRow(row, lookup) {
  faceOf = lookup;
  if (!loaded.has(row.dataset.faceId) && !failed.has(row.dataset.faceId)) observer().observe(row);
}

// Stops watching every row (the list is about to be rebuilt).
export function forgetRows() {
  observer().disconnect();
}
