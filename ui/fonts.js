// Font loading. The inspector and the campaign views load a whole face through the shell's
// kwfont URL, once per page. List rows load only a preview subset of their face (the glyphs of
// the text the row shows, cut by the back end), when they come near the screen, and let it go again
// once enough other rows have been seen since.
import { cssString } from './dom.js';
import { note, shell } from './state.js';

// The page's own fallback font: every character a face does not map is drawn as an empty box.
export const BOX_FAMILY = 'kw-box';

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

// ---- Preview subsets of the list rows ----

// Ready previews kept for rows no longer near the screen, so that scrolling back is instant;
// beyond this the least recently seen are taken out of the document.
const KEPT_PREVIEWS = 96;
const SAMPLE_SETTLE_MS = 150;
// Loaded subsets of rows off the screen, and released ones, wait for a row on the screen to
// need a subset, or for this long without one, to enter or leave the document together.
const WAITING_MS = 250;

// Preview subsets by face id: { chars, font, ready }; in order of last use (a Map keeps order).
const previews = new Map();
// Faces whose rows are near the list's visible area, and those whose rows have been on the
// screen since they were drawn.
const near = new Set();
let seen = new Set();
const previewFamily = (id) => `kw-preview-${id}`;
const previewStack = (id) => `${cssString(previewFamily(id))}, ${cssString(BOX_FAMILY)}`;

// The characters a row's preview draws, sorted and distinct so that equal samples share one URL;
// the ellipsis is drawn when the sample does not fit the row, as three full stops by a face
// without one.
export function previewChars(sample) {
  return [...new Set([...sample, '\u2026', '.'])].sort().join('');
}

const previewNodes = (id) => document.querySelectorAll(`[data-preview="${CSS.escape(id)}"]`);

// The characters each face's row shows, by face id, as the list last set them: a row shows
// the sample, or a language's sample when its face cannot set the sample.
const shownChars = new Map();

// Sets a row's preview node, showing `text`, in its face's preview subset when one is ready and
// the row has been on the screen; until then showRowsNear will set it. A row near the screen whose
// text changed asks for the subset of its new text once typing pauses.
export function setInPreview(node, face, text) {
  node.dataset.preview = face.id;
  const chars = previewChars(text);
  shownChars.set(face.id, chars);
  const current = previews.get(face.id);
  if (current?.ready && seen.has(face.id)) showPreview(node, face.id, current.chars);
  if (current && current.chars !== chars && near.has(face.id)) refreshSoon();
  return node;
}

// The preview subset of a face for `chars`, loaded. Its bytes are fetched and handed to the
// FontFace: WebKit spends several times longer on a FontFace that loads its own URL (some 8 ms
// of the web process's time for each subset, against 2.6 ms).
async function loadSubset(id, chars) {
  // A sample richer than the back end's preview bound (256 characters) shows the whole face.
  const src = [...chars].length <= 256 ? shell.previewSrc(id, chars) : shell.convertFileSrc(id);
  const response = await fetch(src);
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
  const font = new FontFace(previewFamily(id), await response.arrayBuffer());
  return font.load();
}

async function ensurePreview(face) {
  const chars = shownChars.get(face.id);
  const current = previews.get(face.id);
  if (!chars || failed.has(face.id) || current?.chars === chars) return;
  const entry = { chars, font: null, ready: false };
  previews.set(face.id, entry);
  try {
    entry.font = await loadSubset(face.id, chars);
  } catch (err) {
    if (previews.get(face.id) === entry) previews.delete(face.id);
    if (failed.has(face.id)) return;
    failed.add(face.id);
    note(
      `preview failed: ${face.family} ${face.style} [${face.format}] ${face.path}#${face.index} - ${err?.message ?? err}`,
    );
    for (const listener of failureListeners) listener(face);
    return;
  }
  // A newer sample or a release came first: this subset is no longer wanted.
  if (previews.get(face.id) !== entry) return;
  // The subset of the previous sample leaves only once the new one can take its place.
  if (current?.ready) leaving.push(current.font);
  arrived.set(face.id, entry);
  if (seen.has(face.id)) requestAnimationFrame(() => arrived.has(face.id) && changeFonts());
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
    if (previews.get(id) !== entry) continue;
    document.fonts.add(entry.font);
    entry.ready = true;
  }
  arrived.clear();
  showSeen();
}

// Draws the rows that have been on the screen and whose subset is ready in it.
function showSeen() {
  for (const id of seen) {
    const entry = previews.get(id);
    if (!entry?.ready) continue;
    for (const node of previewNodes(id)) {
      if (node.dataset.previewChars !== entry.chars) showPreview(node, id, entry.chars);
    }
  }
}

// Draws a row in its preview subset; data-preview-chars says which characters that subset holds.
function showPreview(node, id, chars) {
  node.style.fontFamily = previewStack(id);
  node.dataset.previewChars = chars;
}

function releasePreview(id) {
  const entry = previews.get(id);
  previews.delete(id);
  if (entry?.ready) leaving.push(entry.font);
  for (const node of previewNodes(id)) {
    node.style.fontFamily = '';
    delete node.dataset.previewChars;
  }
}

// Keeps the previews of rows near the screen and the most recently seen others.
function releaseFarPreviews() {
  let spare = previews.size - near.size - KEPT_PREVIEWS;
  for (const id of previews.keys()) {
    if (spare <= 0) break;
    if (near.has(id)) continue;
    releasePreview(id);
    spare -= 1;
  }
  if (leaving.length) changeFontsLater();
}

function touch(id) {
  const entry = previews.get(id);
  if (!entry) return;
  previews.delete(id);
  previews.set(id, entry);
}

// The list says which rows it has drawn near its visible area (the nearest first), and which
// of them are on the screen (`shown`): those load their preview, the rows that have been on the
// screen are drawn in theirs, and previews beyond the kept ones are released. `lookup` finds
// faces.
let faceOf = () => null;

export function showRowsNear(ids, lookup, shown) {
  faceOf = lookup;
  const drawn = new Set(ids);
  seen = new Set([...[...seen].filter((id) => drawn.has(id)), ...shown]);
  if ([...shown].some((id) => arrived.has(id))) changeFonts();
  else showSeen();
  near.clear();
  for (const id of ids) {
    near.add(id);
    touch(id);
    const face = faceOf(id);
    if (face) ensurePreview(face);
  }
  releaseFarPreviews();
}

// After the text of rows near the screen changes, they ask for the subset of their new text
// once typing pauses; rows further away ask when they come near.
let settling = null;
function refreshSoon() {
  clearTimeout(settling);
  settling = setTimeout(() => {
    for (const id of near) {
      const face = faceOf(id);
      if (face) ensurePreview(face);
    }
  }, SAMPLE_SETTLE_MS);
}
