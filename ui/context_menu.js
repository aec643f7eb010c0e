// The menu of a face's row, opened by a secondary click on the row or from the keyboard (the
// context-menu key, Shift+F10) on the row that has the focus: the face's own actions, and
// copying its names and path.
import { el } from './dom.js';
import { canSwitch, isLocked, isOn } from './faces.js';
import { openMenu, toast } from './dialogs.js';
import { favouriteFaces, showInFileManager, switchFaces, toggleActive, toggleFavourite } from './actions.js';
import { selectedIds } from './selection.js';
import { faceById, note, shell } from './state.js';

// Puts `text` on the clipboard, through the clipboard API where the page may use it, else by
// copying a selection of it, which works in every engine while the user's action lasts.
async function copyText(text, what) {
  let copied;
  try {
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch {
    copied = copyBySelection(text);
  }
  toast(copied ? `Copied the ${what}: ${text}` : `Could not copy the ${what}.`, { warning: !copied });
}

function copyBySelection(text) {
  const focused = document.activeElement;
  const field = el('textarea', { class: 'copy-buffer', readonly: true, 'aria-hidden': 'true' });
  field.value = text;
  document.body.append(field);
  field.select();
  const copied = document.execCommand('copy');
  field.remove();
  focused?.focus({ preventScroll: true });
  return copied;
}

// The actions on a selection of many faces that holds the row's face: they act on them all.
function selectionActions(faces) {
  const n = faces.length;
  return [
    { label: `Switch on ${n} fonts`, run: () => switchFaces(faces, true), disabled: !faces.some(canSwitch) },
    { label: `Switch off ${n} fonts`, run: () => switchFaces(faces, false), disabled: !faces.some(canSwitch) },
    { label: `Add ${n} fonts to favourites`, run: () => favouriteFaces(faces, true) },
    { label: `Remove ${n} fonts from favourites`, run: () => favouriteFaces(faces, false) },
  ];
}

// The row's actions; the PostScript name is read from the file, so `details` (the face's
// details, or null) are asked for before the menu opens.
function rowActions(face, details) {
  const postscript = details?.postscriptName;
  return [
    {
      label: isOn(face) ? 'Switch off' : 'Switch on',
      run: () => toggleActive(face),
      disabled: isLocked(face) || !face.activatable,
    },
    { label: face.favourite ? 'Remove from favourites' : 'Add to favourites', run: () => toggleFavourite(face) },
    { label: 'Show in the file manager', run: () => showInFileManager(face.path) },
    { label: 'Copy the family name', run: () => copyText(face.family, 'family name') },
    { label: 'Copy the PostScript name', run: () => copyText(postscript, 'PostScript name'), disabled: !postscript },
    { label: 'Copy the path', run: () => copyText(face.path, 'path') },
  ];
}

// The face whose menu is being opened: a key and the click an engine makes of it open one menu.
let opening = null;

// Opens the menu of the face `id` once its details are in, on its row as drawn then (a new
// snapshot may have built the row again meanwhile).
async function openRowMenu(list, id, at) {
  if (opening === id) return;
  opening = id;
  const details = await Promise.resolve(shell.invoke('face_details', { id })).catch((error) => {
    note(`rejection: ${error && error.message ? error.message : error}`);
    return null;
  });
  opening = null;
  const face = faceById(id);
  const row = list.querySelector(`.row[data-face-id="${CSS.escape(id)}"]`);
  if (!face || !row) return;
  const selected = selectedIds();
  const many = selected.size > 1 && selected.has(id) ? [...selected].map(faceById).filter(Boolean) : [];
  const actions =
    many.length > 1 ? [...selectionActions(many), ...rowActions(face, details).slice(2)] : rowActions(face, details);
  row.classList.add('menu-open');
  openMenu(row, actions, { at, onClose: () => row.classList.remove('menu-open') });
}

const isMenuKey = (e) => e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey);

// Wires the rows' menu to the list: a secondary click on a row opens it where the pointer is,
// the keyboard on the focused row (or the selected one, when the list has the focus) below it.
export function wireRowMenu(list) {
  list.addEventListener('contextmenu', (e) => {
    const row = e.target.closest('.row');
    if (!row) return;
    e.preventDefault();
    openRowMenu(list, row.dataset.faceId, { x: e.clientX, y: e.clientY });
  });
  list.addEventListener('keydown', (e) => {
    if (!isMenuKey(e)) return;
    const row = e.target.closest('.row') || list.querySelector('.row.selected');
    if (!row) return;
    e.preventDefault();
    openRowMenu(list, row.dataset.faceId, null);
  });
}
