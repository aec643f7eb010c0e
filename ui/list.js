// The face list: the listed faces by family, drawn only near the visible area, their rows and
// the keyboard and clicks in the list.
import { $, el, placeChildren } from './dom.js';
import {
  canSwitch,
  copyLabel,
  groupByFamily,
  isLocked,
  isOn,
  languagesSharing,
  nowSeconds,
  previewOf,
  sectionTitle,
  turnsOn,
  visibleFaces,
} from './faces.js';
import { drawPreviews, hasFailed, loadPreviews, onPreviewFailed, setInPreview } from './fonts.js';
import { HEADING_PX, indexAt, listLayout, rowHeight, rowPitch, rowTop, scrollToShow, windowOf } from './layout.js';
import { Loader, faceById, render, shell, state } from './state.js';
import { switchFaces, toggleActive, toggleFavourite } from './actions.js';
import {
  clearSelection,
  extendTo,
  renderSelectionBar,
  selectAll,
  selectOnly,
  selectedIds,
  togglePicked,
} from './selection.js';

// The list draws only the family headings and rows near its visible area, placed at computed
// offsets in one block as tall as the whole list; search and filters work on the listed faces
// as data. The rows drawn are the rows that load their preview, so the margin is wider in the
// direction of the last scroll: at a fast scroll (3,000 px a second) rows are drawn and ask
// for their preview two thirds of a second before they are seen.
const MARGIN_AHEAD_PX = 2000;
const MARGIN_BEHIND_PX = 600;
let lastScrollTop = 0;
let scrollingUp = false;
// The first drawing of a library holds only the rows on the screen, so the window lays out,
// paints and asks previews for those first; the margins are drawn in the frame after.
let marginsDrawn = false;

let layout = listLayout(new Map(), rowPitch(state.size));
// The layout the list last drew, and the faces the layout lists.
let drawnLayout = layout;
let listed = [];
// The drawn rows by face id ({ row, preview, face, sample }) and family groups by family.
let drawnRows = new Map();
let drawnGroups = new Map();
// What the last drawing covered and what the last loading of previews did, so that a scroll
// within the same rows draws and loads nothing.
let drawnKey = '';
let loadedKey = '';
// The block as tall as the list, holding the drawn groups.
let canvas = null;

// A character search is answered by the back end: the faces mapping every character asked.
const characterSearch = new Loader(() => refreshList());
const characterQuery = () => (state.searchCharacters ? state.search.trim() : '');

// Asks for the faces of the character search in the field, if it is one.
export function loadSearch() {
  const text = characterQuery();
  if (!text) {
    characterSearch.reset();
    return;
  }
  characterSearch.want(`${text}\n${state.libraryVersion}`, () => shell.invoke('faces_with_characters', { text }));
}

// The character search's answer: { ids } or { error }, null while none is asked, undefined
// while it is on its way.
function characterAnswer() {
  const text = characterQuery();
  if (!text) return null;
  return characterSearch.for(`${text}\n${state.libraryVersion}`);
}

function listedFaces() {
  const answer = characterAnswer();
  if (answer === undefined || answer?.error) return [];
  return visibleFaces(state.faces, {
    section: state.section,
    search: answer ? '' : state.search,
    only: answer ? new Set(answer.ids) : null,
    filters: state.filters,
    showHidden: state.showHidden,
    needsAttention: state.needsAttention,
    now: nowSeconds(),
  });
}

function emptyListText() {
  const answer = characterAnswer();
  if (answer === undefined) return 'Looking for the fonts that have those characters…';
  if (answer?.error) return answer.error;
  if (answer) return 'No font in this view has all of those characters.';
  return state.faces.length ? 'Nothing matches those filters.' : 'No fonts yet. Add a folder to begin.';
}

// The list's part of the load phase: which faces are listed, where their rows sit, and the
// previews of the rows near the visible area.
export function loadList() {
  listed = listedFaces();
  layout = listLayout(groupsOf(listed), rowPitch(state.size));
  loadRowPreviews(true);
}

export function renderList() {
  const list = $('list');
  const groups = groupsOf(listed);
  $('list-title').textContent = sectionTitle(state.section);
  $('list-count').textContent = state.complete ? `${listed.length} faces · ${groups.size} families` : '';
  list.style.setProperty('--preview-size', `${state.size}px`);
  list.style.setProperty('--row-height', `${rowHeight(state.size)}px`);
  showEmpty(list, listed.length ? '' : emptyListText());
  renderSelectionBar(listed);
  listCanvas(list).style.height = `${layout.height}px`;
  if (drawnLayout.pitch !== layout.pitch) keepTopRow(list, drawnLayout);
  drawnLayout = layout;
  drawWindow(true);
}

// Loads what the list shows and draws it (a change that concerns only the list).
export function refreshList() {
  loadList();
  renderList();
}

// A scroll or a resize: the direction of the scroll, then the previews and rows it brings.
function scrolled() {
  const list = $('list');
  if (list.scrollTop !== lastScrollTop) scrollingUp = list.scrollTop < lastScrollTop;
  lastScrollTop = list.scrollTop;
  loadRowPreviews();
  drawWindow();
}

function showEmpty(list, text) {
  let empty = list.querySelector(':scope > .empty');
  if (!text) {
    empty?.remove();
    return;
  }
  empty ||= list.insertBefore(el('div', { class: 'empty' }), list.firstChild);
  empty.textContent = text;
}

function listCanvas(list) {
  canvas ||= el('div', { class: 'canvas', role: 'none' });
  if (canvas.parentNode !== list) {
    list.replaceChildren(...list.querySelectorAll(':scope > .empty'), canvas);
    drawnKey = '';
  }
  return canvas;
}

// When rows change height (the preview size), the row at the top of the list stays there.
function keepTopRow(list, previous) {
  const top = previous.order[indexAt(previous, list.scrollTop)];
  const at = top ? layout.order.indexOf(top) : -1;
  if (at >= 0) list.scrollTop = rowTop(layout, at);
}

// The rows near the visible area by group (with the focused row wherever it is), and a key
// saying which they are and which are on the screen.
function rowWindow(list) {
  const [behind, ahead] = marginsDrawn ? [MARGIN_BEHIND_PX, MARGIN_AHEAD_PX] : [0, 0];
  const [above, below] = scrollingUp ? [ahead, behind] : [behind, ahead];
  const spans = windowOf(layout, list.scrollTop - above, list.scrollTop + list.clientHeight + below);
  const focused = focusedRow(list);
  // The rows on the screen are part of what is drawn: only they are drawn in their preview.
  const shown = [list.scrollTop, list.scrollTop + list.clientHeight].map((y) => indexAt(layout, y)).join('-');
  const key =
    spans.map(({ group, first, end }) => `${group}:${first}-${end}`).join() +
    (focused ? `+${focused.id}` : '') +
    `@${shown}`;
  const byGroup = new Map(spans.map(({ group, first, end }) => [group, range(first, end)]));
  if (focused) keepFocusedRow(byGroup, focused);
  return { byGroup, key };
}

// The rows near the visible area load their previews, the nearest the middle first; `always`
// even when they are the rows of the last loading (the previews' text may have changed).
function loadRowPreviews(always = false) {
  const list = $('list');
  const { byGroup, key } = rowWindow(list);
  if (!always && key === loadedKey) return;
  loadedKey = key;
  const middle = list.scrollTop + list.clientHeight / 2;
  const distance = (i) => Math.abs(rowTop(layout, i) - middle);
  const indices = [...byGroup.values()].flat().sort((a, b) => distance(a) - distance(b));
  const rows = indices.map((i) => ({ face: layout.order[i], text: previewFor(layout.order[i]).text }));
  loadPreviews(rows, onScreen(list, indices));
}

// Draws the groups and rows near the visible area; `always` draws them even when they are the
// ones drawn last (a render may have changed what they show).
function drawWindow(always = false) {
  // A scroll or a resize before the list's first rendering has nothing to draw.
  if (!canvas) return;
  const list = $('list');
  const { byGroup, key } = rowWindow(list);
  if (!marginsDrawn && layout.order.length) {
    marginsDrawn = true;
    requestAnimationFrame(() => setTimeout(scrolled));
  }
  if (!always && key === drawnKey) return;
  drawnKey = key;
  // The focus as it is before rows built again replace their old ones.
  const active = document.activeElement;
  const hadFocus = canvas.contains(active);
  const rows = new Map();
  const groups = new Map();
  const nodes = [];
  const selected = selectedIds();
  for (const group of [...byGroup.keys()].sort((a, b) => a - b)) {
    const node = familyGroup(group);
    const children = [node.firstChild];
    for (const i of byGroup.get(group)) {
      const entry = faceRow(layout.order[i], i, group, selected.has(layout.order[i].id));
      rows.set(entry.face.id, entry);
      children.push(entry.row);
    }
    placeChildren(node, children);
    groups.set(layout.families[group], node);
    nodes.push(node);
  }
  const refocus = focusToCarry(rows, active);
  placeChildren(canvas, nodes);
  // The focused face may have left the list (a search): the list itself takes the focus.
  if (refocus) refocus.focus({ preventScroll: true });
  else if (hadFocus && !canvas.contains(document.activeElement)) list.focus({ preventScroll: true });
  drawnRows = rows;
  drawnGroups = groups;
  drawPreviews();
}

const range = (first, end) => Array.from({ length: end - first }, (_, k) => first + k);

// The face of the row that has the focus (or holds it), and its place in the list.
function focusedRow(list) {
  const row = document.activeElement?.closest?.('.row');
  if (!row || !list.contains(row)) return null;
  const id = row.dataset.faceId;
  const index = layout.order.findIndex((face) => face.id === id);
  return index < 0 ? null : { id, index };
}

// A focused row stays drawn wherever the list scrolls, so the focus is never lost to the page.
function keepFocusedRow(byGroup, { index }) {
  for (const indices of byGroup.values()) if (indices.includes(index)) return;
  let group = 0;
  while (layout.starts[group + 1] <= index) group += 1;
  byGroup.set(
    group,
    [...(byGroup.get(group) || []), index].sort((a, b) => a - b),
  );
}

// A row built again for a new record of its face takes over the focus (`active`) of the row
// it replaces.
function focusToCarry(rows, active) {
  const old = active?.closest?.('.row');
  if (!old) return null;
  const entry = rows.get(old.dataset.faceId);
  if (!entry || entry.row === old) return null;
  if (active === old) return entry.row;
  const at = [...old.children].indexOf(active);
  return at >= 0 ? entry.row.children[at] : entry.row;
}

// The ids of the faces at `indices` whose rows are in the visible area.
function onScreen(list, indices) {
  const [top, bottom] = [list.scrollTop, list.scrollTop + list.clientHeight];
  const shown = indices.filter((index) => {
    const y = rowTop(layout, index);
    return y < bottom && y + layout.pitch > top;
  });
  return new Set(shown.map((index) => layout.order[index].id));
}

function familyGroup(group) {
  const family = layout.families[group];
  let node = drawnGroups.get(family);
  if (!node) {
    node = el(
      'div',
      { class: 'group', role: 'group', 'aria-label': family },
      el(
        'div',
        { class: 'family' },
        el('button', { type: 'button', class: 'family-switch', 'data-family': family }),
        el('span', { class: 'family-name', 'aria-hidden': 'true', text: family }),
        el('span', { class: 'family-count', 'aria-hidden': 'true' }),
      ),
    );
  }
  const faces = familyFaces(group);
  setFamilySwitch(node.firstChild.firstChild, family, faces);
  const count = String(faces.length);
  const counter = node.firstChild.lastChild;
  if (counter.textContent !== count) counter.textContent = count;
  node.style.top = `${layout.tops[group]}px`;
  node.style.height = `${layout.tops[group + 1] - layout.tops[group]}px`;
  return node;
}

// The listed faces under a family heading.
const familyFaces = (group) => layout.order.slice(layout.starts[group], layout.starts[group + 1]);

// The heading's switch: on when every listed face of the family that can be switched is on,
// half when some are; it switches them all on, or all off when all are on.
function setFamilySwitch(button, family, faces) {
  const switchable = faces.filter(canSwitch);
  const on = switchable.filter(isOn).length;
  const all = switchable.length > 0 && on === switchable.length;
  const look = !switchable.length ? 'locked' : all ? 'on' : on ? 'mixed' : '';
  button.className = ['switch family-switch', look].filter(Boolean).join(' ');
  button.disabled = !switchable.length;
  button.textContent = all ? '✓' : on ? '–' : '';
  const faceCount = `${switchable.length} ${switchable.length === 1 ? 'face' : 'faces'}`;
  button.title = !switchable.length
    ? `${family}: nothing here can be switched`
    : `Switch ${all ? 'off' : 'on'} the ${faceCount} of ${family} listed here`;
  button.setAttribute('aria-label', button.title);
  button.setAttribute('aria-checked', all ? 'true' : on ? 'mixed' : 'false');
  button.setAttribute('role', 'switch');
}

function switchTitle(face) {
  if (isLocked(face)) return 'Installed by the system. It is always on and cannot be switched off.';
  if (face.activatable) return isOn(face) ? 'Switch this font off' : 'Switch this font on';
  return 'This format cannot be switched on';
}

function setSwitch(button, face) {
  button.className = ['switch', isOn(face) && 'on', isLocked(face) && 'locked'].filter(Boolean).join(' ');
  button.title = switchTitle(face);
  button.disabled = isLocked(face) || !face.activatable;
  button.textContent = isOn(face) ? '✓' : '';
}

// The favourite star of a row or of the inspector's heading.
export function setStar(button, face) {
  button.classList.toggle('on', face.favourite);
  button.textContent = face.favourite ? '★' : '☆';
  button.title = face.favourite ? 'Remove from favourites' : 'Add to favourites';
  button.setAttribute('aria-pressed', String(face.favourite));
}

const NO_PREVIEW_TITLE = 'This file will not load for preview, so the sample below is not this typeface.';

function markNoPreview(row) {
  const badges = row.querySelector('.badges');
  if (badges.querySelector('.no-preview')) return;
  badges.prepend(el('span', { class: 'badge warning no-preview', title: NO_PREVIEW_TITLE, text: 'NO PREVIEW' }));
}

onPreviewFailed((face) => drawnRows.get(face.id) && markNoPreview(drawnRows.get(face.id).row));

// A drawn row is kept while its face record stands (a new snapshot builds it again) and
// placed at its offset within its group: `index` is its place in the list.
function faceRow(face, index, group, selected) {
  let entry = drawnRows.get(face.id);
  if (!entry || entry.face !== face) {
    const row = buildRow(face);
    entry = { row, preview: row.querySelector('.preview'), face, sample: state.sample };
  }
  const { row, preview } = entry;
  entry.index = index;
  row.style.top = `${HEADING_PX + (index - layout.starts[group]) * layout.pitch}px`;
  row.setAttribute('aria-posinset', String(index + 1));
  row.setAttribute('aria-setsize', String(layout.order.length));
  row.classList.toggle('selected', selected);
  row.setAttribute('aria-selected', String(selected));
  if (entry.sample !== state.sample) {
    setPreview(row, preview, face);
    entry.sample = state.sample;
  }
  if (hasFailed(face)) markNoPreview(row);
  return entry;
}

// Faces grouped by family (as groupByFamily groups them), once for each list of faces: the
// library's, and the list's when it lists fewer.
const familyGroups = new WeakMap();
function groupsOf(faces) {
  let groups = familyGroups.get(faces);
  if (!groups) {
    groups = groupByFamily(faces);
    familyGroups.set(faces, groups);
  }
  return groups;
}

// The sample, or the sample of the language the face covers best when it cannot set the
// sample, marked with that language's name. Worked out once per sample and language table.
let previewIndex = { sample: null, languages: null };
function previewFor(face) {
  if (previewIndex.sample !== state.sample || previewIndex.languages !== state.languages) {
    previewIndex = {
      sample: state.sample,
      languages: state.languages,
      sharing: languagesSharing(state.sample, state.languages),
      byCode: new Map(state.languages.map((language) => [language.code, language])),
    };
  }
  return previewOf(face, state.sample, previewIndex.sharing, previewIndex.byCode);
}

function setPreview(row, preview, face, badges = row.querySelector('.badges')) {
  const { text, language } = previewFor(face);
  preview.textContent = text;
  setInPreview(preview, face);
  preview.dir = language && language.direction === 'rightToLeft' ? 'rtl' : 'ltr';
  badges.querySelector('.lang')?.remove();
  if (language) {
    const title = `This font cannot set your example text, so it shows a sample of ${language.name}`;
    badges.prepend(el('span', { class: 'badge lang', title, text: language.name }));
  }
}

// Rows are cloned from one empty row, which is much cheaper than building each from parts.
let emptyRow = null;

function buildRow(face) {
  emptyRow ||= el(
    'div',
    { class: 'row', role: 'option', tabindex: '-1', 'aria-haspopup': 'menu' },
    el('button', { type: 'button' }),
    el('span', { class: 'style' }),
    el('div', { class: 'preview' }),
    el('span', { class: 'badges' }),
    el('button', { type: 'button', class: 'star', tabindex: '-1' }),
  );
  const row = emptyRow.cloneNode(true);
  const [button, style, preview, badges, star] = row.children;
  row.dataset.faceId = face.id;
  setSwitch(button, face);
  setStar(star, face);
  style.textContent = face.style;
  setPreview(row, preview, face, badges);
  // Why the face needs attention is a mark whose words are its title (and in the inspector's
  // Info), so that however long they are the preview keeps its room.
  const reason = state.attentionReasons[face.id];
  if (reason) badges.append(el('span', { class: 'badge mark', role: 'img', title: reason, 'aria-label': reason }));
  // A face with copies elsewhere is named by the part of its folder that tells it apart; the
  // back end's word on the copies is in the tooltip.
  const copy = face.copies ? copyLabel(face, groupsOf(state.faces).get(face.family)) : '';
  const copyNote = state.copyNotes[face.id];
  if (copy)
    badges.append(
      el('span', { class: 'badge where', title: copyNote ? `${copyNote}\n${face.path}` : face.path, text: copy }),
    );
  if (face.variable) badges.append(el('span', { class: 'badge var', text: 'VAR' }));
  badges.append(el('span', { class: face.activatable ? 'badge' : 'badge warning', text: face.format }));
  if (hasFailed(face)) markNoPreview(row);
  return row;
}

// One listener serves every row and heading: a click on a switch switches its face (or the
// family's listed faces), any other click on a row selects it; with Ctrl (Cmd) the face joins
// the selection or leaves it, with Shift the faces up to it join.
function onListClick(e) {
  const family = e.target.closest('.family-switch');
  if (family) {
    switchFamily(family.dataset.family);
    return;
  }
  const row = e.target.closest('.row');
  const face = row && faceById(row.dataset.faceId);
  if (!face) return;
  if (e.target.closest('.switch')) toggleActive(face);
  else if (e.target.closest('.star')) toggleFavourite(face);
  else pick(face.id, e);
}

function pick(id, e) {
  if (e.shiftKey) extendTo(layout.order, id, e.ctrlKey || e.metaKey);
  else if (e.ctrlKey || e.metaKey) togglePicked(id);
  else selectOnly(id);
  render();
}

function switchFamily(family) {
  const group = layout.families.indexOf(family);
  if (group < 0) return;
  const faces = familyFaces(group);
  switchFaces(faces, turnsOn(faces));
}

// Shift-click would also select the rows' text.
function onListMouseDown(e) {
  if (e.shiftKey && e.target.closest('.row')) e.preventDefault();
}

// The keyboard in the list (on the list or on a row): arrows, Page Up and Down, Home and End
// move the selection through the listed faces and take the focus to its row (with Shift they
// extend it), Ctrl+A selects every listed face and Escape none, Space switches the selected
// faces, Enter takes the focus to the inspector.
const MOVES = ['ArrowDown', 'ArrowUp', 'PageDown', 'PageUp', 'Home', 'End'];

function onListKey(e) {
  if (e.target !== $('list') && !e.target.classList.contains('row')) return;
  const face = state.selection && faceById(state.selection);
  const many = selectedIds().size > 1;
  if (e.key === ' ' && many) {
    e.preventDefault();
    switchSelection();
  } else if (e.key === ' ' && face) {
    e.preventDefault();
    if (!isLocked(face) && face.activatable) toggleActive(face);
  } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'a') {
    e.preventDefault();
    selectAll(layout.order);
    render();
  } else if (e.key === 'Escape' && state.selection) {
    clearSelection();
    render();
  } else if (e.key === 'Enter' && face) {
    e.preventDefault();
    document.querySelector('#tabs .tab.on')?.focus();
  } else if (MOVES.includes(e.key)) {
    e.preventDefault();
    moveSelection(e.key, e.shiftKey);
  }
}

// Space over many selected faces: all on, or all off when every one that can be is on.
function switchSelection() {
  const ids = selectedIds();
  const faces = listed.filter((face) => ids.has(face.id));
  switchFaces(faces, turnsOn(faces));
}

function moveSelection(key, extend) {
  const { order, pitch } = layout;
  if (!order.length) return;
  const at = order.findIndex((face) => face.id === state.selection);
  const page = Math.max(1, Math.floor($('list').clientHeight / pitch) - 1);
  const steps = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
  let next = 0;
  if (key === 'End') next = order.length - 1;
  else if (key !== 'Home' && at >= 0) next = Math.min(order.length - 1, Math.max(0, at + steps[key]));
  if (extend) extendTo(order, order[next].id, false);
  else selectOnly(order[next].id);
  render();
  revealSelection({ focus: true });
}

// Scrolls the list so that the selected face's row is in sight (when it is listed); with
// `focus`, its row takes the focus.
export function revealSelection({ focus = false } = {}) {
  const list = $('list');
  const at = state.selection ? layout.order.findIndex((face) => face.id === state.selection) : -1;
  if (at < 0 || !list.clientHeight) return;
  list.scrollTop = scrollToShow(layout, at, list.scrollTop, list.clientHeight);
  scrolled();
  if (focus) drawnRows.get(state.selection)?.row.focus({ preventScroll: true });
}

// Wires the list's clicks, keys, scrolling and resizing.
export function wireList() {
  const list = $('list');
  list.addEventListener('click', onListClick);
  list.addEventListener('mousedown', onListMouseDown);
  list.addEventListener('keydown', onListKey);
  list.addEventListener('scroll', scrolled, { passive: true });
  new ResizeObserver(scrolled).observe(list);
  list.tabIndex = 0;
  list.setAttribute('role', 'listbox');
  list.setAttribute('aria-multiselectable', 'true');
  list.setAttribute('aria-label', 'Fonts');
}
