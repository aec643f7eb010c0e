// Font loading. The inspector and the campaign views load a whole face through the shell's
// kwfont URL. List rows load only a preview subset of their face (the glyphs of the text the
// row shows, cut by the back end), when they come near the screen, and let it go again once
// enough other rows have been seen since. What is loaded is kept in `state.fonts`, each font
// for the stamp of the file it came from, which is part of its URL: a file replaced in place
// has another stamp after the rescan, and its face is loaded again.
//
// Loading happens in the drawing pass's load phase (`loadFonts`, `loadPreviews`); drawing only
// reads what has loaded (`setInFace`, `setInPreview`, `drawPreviews`): a face not loaded yet is
// drawn in the page's own font, and its nodes are set in the face when it arrives.
import { cssString } from './dom.js';
import { note, shell, state } from './state.js';

const fonts = state.fonts;

// The page's own fallback font: every character a face does not map is drawn as an empty box.
export const BOX_FAMILY = 'kw-box';

const familyOf = (face) => `kw-${face.id}-${face.stamp}`;
// The font-family list of a loaded face: the face, then the box font for what it lacks.
const fontStack = (face) => `${cssString(familyOf(face))}, ${cssString(BOX_FAMILY)}`;

// Whether the face's file, as it is now, would not load.
export const hasFailed = (face) => fonts.failed.get(face.id) === face.stamp;

const failureListeners = [];
// `listener(face)` runs when a face fails to load.
export function onPreviewFailed(listener) {
  failureListeners.push(listener);
}

function fail(face, err) {
  fonts.failed.set(face.id, face.stamp);
  const reason = err && err.message ? err.message : err;
  note(`preview failed: ${face.family} ${face.style} [${face.format}] ${face.path}#${face.index} - ${reason}`);
  for (const listener of failureListeners) listener(face);
}

// Loads the whole font of each of `faces` that is not loaded for its file's stamp.
export function loadFonts(faces) {
  for (const face of faces) ensureFont(face);
}

async function ensureFont(face) {
  const current = fonts.faces.get(face.id);
  if (current?.stamp === face.stamp || hasFailed(face)) return;
  // The font of an earlier stamp stays in the document until this one can take its place.
  const entry = { stamp: face.stamp, status: 'loading', font: null, replaces: current?.font ?? current?.replaces };
  fonts.faces.set(face.id, entry);
  const font = new FontFace(familyOf(face), `url(${cssString(shell.convertFileSrc(face.id, face.stamp))})`);
  try {
    await font.load();
  } catch (err) {
    if (fonts.faces.get(face.id) === entry) fonts.faces.delete(face.id);
    fail(face, err);
    return;
  }
  if (fonts.faces.get(face.id) !== entry) return;
  if (entry.replaces) document.fonts.delete(entry.replaces);
  document.fonts.add(font);
  Object.assign(entry, { status: 'ready', font });
  // The nodes drawn meanwhile, in the page's own font, are set in the face now.
  const drawn = `[data-font="${CSS.escape(face.id)}"][data-font-stamp="${CSS.escape(face.stamp)}"]`;
  for (const node of document.querySelectorAll(drawn)) {
    node.style.fontFamily = fontStack(face);
  }
}

// Sets a node in the face when it has loaded for its file's stamp; until then it is drawn in the
// page's own font and set in the face when the face arrives.
export function setInFace(node, face) {
  node.dataset.font = face.id;
  node.dataset.fontStamp = face.stamp;
  const entry = fonts.faces.get(face.id);
  if (entry?.stamp === face.stamp && entry.status === 'ready') node.style.fontFamily = fontStack(face);
  return node;
}

export const loadBoxFont = () => document.fonts.load(`16px ${cssString(BOX_FAMILY)}`).catch(note);

// ---- Preview subsets of the list rows ----

// Ready previews kept for rows no longer near the screen, so that scrolling back is instant;
// beyond this the least recently seen are taken out of the document.
const KEPT_PREVIEWS = 96;
const SAMPLE_SETTLE_MS = 150;
// Loaded subsets of rows off the screen, and released ones, wait for a row on the screen to
// need a subset, or for this long without one, to enter or leave the document together.
const WAITING_MS = 250;

const previewFamily = (id) => `kw-preview-${id}`;
const previewStack = (id) => `${cssString(previewFamily(id))}, ${cssString(BOX_FAMILY)}`;

// The characters a row's preview draws, sorted and distinct so that equal samples share one URL;
// the ellipsis is drawn when the sample does not fit the row, as three full stops by a face
// without one.
export function previewChars(sample) {
  return [...new Set([...sample, '\u2026', '.'])].sort().join('');
}

const previewNodes = (id) => document.querySelectorAll(`[data-preview="${CSS.escape(id)}"]`);

// The preview ready for a face as its file is now, or undefined.
function readyPreview(face) {
  const entry = fonts.previews.get(face.id);
  return entry?.ready && entry.stamp === face.stamp ? entry : undefined;
}

// Sets a row's preview node in its face's preview subset when one is ready for the face's file
// as it is now and the row has been on the screen; until then drawPreviews will set it. A
// subset of an earlier text stays until the subset of the new one arrives.
export function setInPreview(node, face) {
  node.dataset.preview = face.id;
  node.dataset.previewStamp = face.stamp;
  const entry = readyPreview(face);
  if (entry && fonts.seen.has(face.id)) showPreview(node, face.id, entry.chars);
  else if (node.dataset.previewChars) hidePreview(node);
  return node;
}

// The preview subset of a face for `chars`, loaded. Its bytes are fetched and handed to the
// FontFace: WebKit spends several times longer on a FontFace that loads its own URL (some 8 ms
// of the web process's time for each subset, against 2.6 ms). A sample richer than the back
// end's preview bound shows the whole face.
async function loadSubset(face, chars) {
  const src =
    [...chars].length <= state.previewCharacters
      ? shell.previewSrc(face.id, chars, face.stamp)
      : shell.convertFileSrc(face.id, face.stamp);
  const response = await fetch(src);
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
  const font = new FontFace(previewFamily(face.id), await response.arrayBuffer());
  return font.load();
}

async function ensurePreview(face, chars) {
  const current = fonts.previews.get(face.id);
  if (hasFailed(face) || (current?.chars === chars && current.stamp === face.stamp)) return;
  // The subset in the document (of an earlier text or file) stays until this one replaces it.
  const replaces = current?.ready ? current.font : current?.replaces;
  const entry = { stamp: face.stamp, chars, font: null, ready: false, replaces };
  fonts.previews.set(face.id, entry);
  try {
    entry.font = await loadSubset(face, chars);
  } catch (err) {
    if (fonts.previews.get(face.id) === entry) releasePreview(face.id);
    if (leaving.length) changeFontsLater();
    if (!hasFailed(face)) fail(face, err);
    return;
  }
  // A newer sample, a newer file or a release came first: this subset is no longer wanted.
  if (fonts.previews.get(face.id) !== entry) return;
  if (entry.replaces) leaving.push(entry.replaces);
  arrived.set(face.id, entry);
  if (fonts.seen.has(face.id)) requestAnimationFrame(() => arrived.has(face.id) && changeFonts());
  else changeFontsLater();
}

// Every change to document.fonts makes WebKit restyle and lay out all the text of the page in
// the fonts of the document again, in its next frame, however many fonts the change brings:
// subsets added one by one as they arrive cost a frame each (about 50 ms of the web process's
// time with the list drawn, under Xvfb), and so does each one taken out. So loaded subsets
// (`arrived`, by face id) and released ones (`leaving`) wait to enter and leave together, when
// a row on the screen needs one of them or the page has had none for a while. And only rows that
// have been on the screen are drawn in their subset: those drawn ahead of the scroll stay in the
// page's own font, which such a change leaves as it was, so they cost it nothing.
const arrived = new Map();
let leaving = [];
let waiting = 0;

function changeFontsLater() {
  clearTimeout(waiting);
  waiting = setTimeout(changeFonts, WAITING_MS);
}

function changeFonts() {
  clearTimeout(waiting);
  for (const font of leaving) document.fonts.delete(font);
  leaving = [];
  for (const [id, entry] of arrived) {
    if (fonts.previews.get(id) !== entry) continue;
    document.fonts.add(entry.font);
    entry.ready = true;
  }
  arrived.clear();
  drawPreviews();
}

// Draws the rows that have been on the screen and whose subset is ready in it.
export function drawPreviews() {
  for (const id of fonts.seen) {
    const entry = fonts.previews.get(id);
    if (!entry?.ready) continue;
    for (const node of previewNodes(id)) {
      if (node.dataset.previewChars !== entry.chars && node.dataset.previewStamp === entry.stamp) {
        showPreview(node, id, entry.chars);
      }
    }
  }
}

// Draws a row in its preview subset; data-preview-chars says which characters that subset holds.
function showPreview(node, id, chars) {
  node.style.fontFamily = previewStack(id);
  node.dataset.previewChars = chars;
}

function hidePreview(node) {
  node.style.fontFamily = '';
  delete node.dataset.previewChars;
}

function releasePreview(id) {
  const entry = fonts.previews.get(id);
  fonts.previews.delete(id);
  const inDocument = entry?.ready ? entry.font : entry?.replaces;
  if (inDocument) leaving.push(inDocument);
  for (const node of previewNodes(id)) hidePreview(node);
}

// Keeps the previews of rows near the screen and the most recently seen others.
function releaseFarPreviews() {
  let spare = fonts.previews.size - fonts.near.size - KEPT_PREVIEWS;
  for (const id of fonts.previews.keys()) {
    if (spare <= 0) break;
    if (fonts.near.has(id)) continue;
    releasePreview(id);
    spare -= 1;
  }
  if (leaving.length) changeFontsLater();
}

function touch(id) {
  const entry = fonts.previews.get(id);
  if (!entry) return;
  fonts.previews.delete(id);
  fonts.previews.set(id, entry);
}

// The list says which rows it draws near its visible area, each as { face, text } (the nearest
// first), and which faces' rows are on the screen (`shown`): those load their preview, the rows
// that have been on the screen are drawn in theirs, and previews beyond the kept ones are
// released. A row whose text changed asks for the subset of its new text once typing pauses.
let settling = 0;

export function loadPreviews(rows, shown) {
  const drawn = new Set(rows.map(({ face }) => face.id));
  fonts.seen = new Set([...[...fonts.seen].filter((id) => drawn.has(id)), ...shown]);
  if ([...shown].some((id) => arrived.has(id))) changeFonts();
  fonts.near = drawn;
  const retyped = [];
  for (const { face, text } of rows) {
    touch(face.id);
    const chars = previewChars(text);
    const current = fonts.previews.get(face.id);
    if (current && current.stamp === face.stamp && current.chars !== chars) retyped.push([face, chars]);
    else ensurePreview(face, chars);
  }
  if (retyped.length) {
    clearTimeout(settling);
    settling = setTimeout(() => {
      for (const [face, chars] of retyped) if (fonts.near.has(face.id)) ensurePreview(face, chars);
    }, SAMPLE_SETTLE_MS);
  }
  releaseFarPreviews();
}
