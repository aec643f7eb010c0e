// The library browser: the sidebar, the filter menus, the face list and the actions on faces
// and folders.
import { $, el, placeChildren } from './dom.js';
import {
  SECTIONS,
  filterCaption,
  filterOptions,
  folderLabel,
  folderOf,
  folderRemovalQuestion,
  groupByFamily,
  hasTwin,
  isLocked,
  isOn,
  languagesSharing,
  libraryCounts,
  nowSeconds,
  previewOf,
  sectionTitle,
  switchReport,
  visibleFaces,
} from './faces.js';
import { failed, onPreviewFailed, setInPreview, showRowsNear } from './fonts.js';
import { HEADING_PX, indexAt, listLayout, rowHeight, rowPitch, rowTop, scrollToShow, windowOf } from './layout.js';
import { Loader, apply, faceById, render, shell, state, withoutRemovedFolders } from './state.js';
import { campaignEntries, startCampaign } from './campaign.js';
import { confirmAction, openMenu, reasonOf, toast, undoable } from './dialogs.js';

// ---- Sidebar ----

function sidebarGroup(title, action) {
  const head = el('div', { class: 'group-head' }, el('span', { text: title }));
  if (action) {
    head.append(el('button', { class: 'add', type: 'button', title: action.title, text: '+', onclick: action.run }));
  }
  return head;
}

// A sidebar item; with `actions`, a visible "…" button and a secondary click open its menu.
function sidebarItem({ label, count, selected, warning, title, onclick, actions }) {
  const classes = ['item', selected && 'selected', warning && 'warning'].filter(Boolean).join(' ');
  // Items that do something are reached with Tab and pressed with Enter or Space.
  const keys = onclick
    ? (e) => {
        if (e.key !== 'Enter' && e.key !== ' ') return;
        e.preventDefault();
        onclick(e);
      }
    : null;
  return el(
    'div',
    {
      class: classes,
      title,
      onclick,
      oncontextmenu: actions
        ? (e) => {
            e.preventDefault();
            openMenu(e.currentTarget.querySelector('.more'), actions);
          }
        : null,
      onkeydown: keys,
      tabindex: onclick ? '0' : null,
      role: onclick ? 'button' : null,
      'aria-current': selected ? 'true' : null,
    },
    el('span', { class: 'dot' }),
    el('span', { class: 'label', text: label }),
    count === undefined ? '' : el('span', { class: 'count', text: String(count) }),
    actions
      ? el('button', {
          type: 'button',
          class: 'more',
          text: '…',
          title: `Actions for ${label}`,
          'aria-haspopup': 'menu',
          onclick: (e) => {
            e.stopPropagation();
            openMenu(e.currentTarget, actions);
          },
        })
      : '',
  );
}

// The counts of the sidebar and the status line, worked out once for each snapshot and view
// (and each second, for the recent faces).
let countsKey = [];
let counts = null;
export function currentCounts() {
  const key = [state.faces, state.showHidden, state.needsAttention, nowSeconds()];
  if (key.some((value, i) => value !== countsKey[i])) {
    countsKey = key;
    counts = libraryCounts(state.faces, {
      showHidden: state.showHidden,
      now: key[3],
      needsAttention: state.needsAttention,
    });
  }
  return counts;
}

// Until the whole library has arrived, the sections show no counts.
export function renderSidebar() {
  const sections = state.complete ? currentCounts().sections : null;
  const nodes = [sidebarGroup('Library')];
  for (const [section, label] of SECTIONS) {
    const count = sections?.get(section);
    if (section === 'conflicts' && !count) continue;
    nodes.push(
      sidebarItem({
        label,
        count,
        selected: state.section === section,
        warning: section === 'conflicts',
        onclick: () => chooseSection(section),
      }),
    );
  }
  nodes.push(sidebarGroup('Campaigns', { title: 'Start a campaign', run: startCampaign }));
  for (const entry of campaignEntries()) nodes.push(sidebarItem(entry));
  nodes.push(sidebarGroup('Folders', { title: 'Add a folder of fonts', run: addFolder }));
  for (const path of state.watched) {
    nodes.push(
      sidebarItem({
        label: folderLabel(path),
        title: path,
        actions: [
          { label: 'Read again', run: rescan },
          { label: 'Show in the file manager', run: () => showInFileManager(path) },
          { label: 'Remove from library', run: () => removeFolder(path), danger: true },
        ],
      }),
    );
  }
  $('sidebar').replaceChildren(...nodes);
}

function chooseSection(section) {
  state.section = section;
  state.selection = null;
  render();
}

// ---- The face list ----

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
// The drawn rows by face id ({ row, preview, face, sample }) and family groups by family.
let drawnRows = new Map();
let drawnGroups = new Map();
// What the last drawing covered, so that a scroll within the same rows draws nothing.
let drawnKey = '';
// The block as tall as the list, holding the drawn groups.
let canvas = null;

// A character search is answered by the back end: the faces mapping every character asked.
const characterSearch = new Loader(() => renderList());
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

export function renderList() {
  const list = $('list');
  const faces = listedFaces();
  $('list-title').textContent = sectionTitle(state.section);
  const groups = groupsOf(faces);
  $('list-count').textContent = state.complete ? `${faces.length} faces · ${groups.size} families` : '';
  list.style.setProperty('--preview-size', `${state.size}px`);
  list.style.setProperty('--row-height', `${rowHeight(state.size)}px`);
  const previous = layout;
  layout = listLayout(groups, rowPitch(state.size));
  showEmpty(list, faces.length ? '' : emptyListText());
  listCanvas(list).style.height = `${layout.height}px`;
  if (previous.pitch !== layout.pitch) keepTopRow(list, previous);
  drawWindow(true);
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

// Draws the groups and rows near the visible area; `always` draws them even when they are the
// ones drawn last (a render may have changed what they show).
function drawWindow(always = false) {
  // A scroll or a resize before the list's first rendering has nothing to draw.
  if (!canvas) return;
  const list = $('list');
  if (list.scrollTop !== lastScrollTop) scrollingUp = list.scrollTop < lastScrollTop;
  lastScrollTop = list.scrollTop;
  const [behind, ahead] = marginsDrawn ? [MARGIN_BEHIND_PX, MARGIN_AHEAD_PX] : [0, 0];
  const [above, below] = scrollingUp ? [ahead, behind] : [behind, ahead];
  if (!marginsDrawn && layout.order.length) {
    marginsDrawn = true;
    requestAnimationFrame(() => setTimeout(() => drawWindow()));
  }
  const spans = windowOf(layout, list.scrollTop - above, list.scrollTop + list.clientHeight + below);
  const focused = focusedRow(list);
  // The rows on the screen are part of what is drawn: only they are drawn in their preview.
  const shown = [list.scrollTop, list.scrollTop + list.clientHeight].map((y) => indexAt(layout, y)).join('-');
  const key =
    spans.map(({ group, first, end }) => `${group}:${first}-${end}`).join() +
    (focused ? `+${focused.id}` : '') +
    `@${shown}`;
  if (!always && key === drawnKey) return;
  drawnKey = key;
  const byGroup = new Map(spans.map(({ group, first, end }) => [group, range(first, end)]));
  if (focused) keepFocusedRow(byGroup, focused);
  const rows = new Map();
  const groups = new Map();
  const nodes = [];
  for (const group of [...byGroup.keys()].sort((a, b) => a - b)) {
    const node = familyGroup(group);
    const children = [node.firstChild];
    for (const i of byGroup.get(group)) {
      const entry = faceRow(layout.order[i], i, group);
      rows.set(entry.face.id, entry);
      children.push(entry.row);
    }
    placeChildren(node, children);
    groups.set(layout.families[group], node);
    nodes.push(node);
  }
  const hadFocus = canvas.contains(document.activeElement);
  const refocus = focusToCarry(rows);
  placeChildren(canvas, nodes);
  // The focused face may have left the list (a search): the list itself takes the focus.
  if (refocus) refocus.focus({ preventScroll: true });
  else if (hadFocus && !canvas.contains(document.activeElement)) list.focus({ preventScroll: true });
  drawnRows = rows;
  drawnGroups = groups;
  showRowsNear(nearestFirst(list, rows), (id) => drawnRows.get(id)?.face, onScreen(list, rows));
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

// A row built again for a new record of its face takes over the focus of the row it replaces.
function focusToCarry(rows) {
  const active = document.activeElement;
  const old = active?.closest?.('.row');
  if (!old) return null;
  const entry = rows.get(old.dataset.faceId);
  if (!entry || entry.row === old) return null;
  if (active === old) return entry.row;
  const at = [...old.children].indexOf(active);
  return at >= 0 ? entry.row.children[at] : entry.row;
}

// The drawn faces' ids, the rows nearest the middle of the visible area first.
function nearestFirst(list, rows) {
  const middle = list.scrollTop + list.clientHeight / 2;
  const distance = ({ index }) => Math.abs(rowTop(layout, index) - middle);
  return [...rows.values()].sort((a, b) => distance(a) - distance(b)).map(({ face }) => face.id);
}

// The drawn faces' ids whose rows are in the visible area.
function onScreen(list, rows) {
  const [top, bottom] = [list.scrollTop, list.scrollTop + list.clientHeight];
  const shown = [...rows.values()].filter(({ index }) => {
    const y = rowTop(layout, index);
    return y < bottom && y + layout.pitch > top;
  });
  return new Set(shown.map(({ face }) => face.id));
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
        { class: 'family', 'aria-hidden': 'true' },
        el('span', { class: 'family-name', text: family }),
        el('span', { class: 'family-count' }),
      ),
    );
  }
  const count = String(layout.starts[group + 1] - layout.starts[group]);
  const counter = node.firstChild.lastChild;
  if (counter.textContent !== count) counter.textContent = count;
  node.style.top = `${layout.tops[group]}px`;
  node.style.height = `${layout.tops[group + 1] - layout.tops[group]}px`;
  return node;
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
function faceRow(face, index, group) {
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
  const selected = state.selection === face.id;
  row.classList.toggle('selected', selected);
  row.setAttribute('aria-selected', String(selected));
  if (entry.sample !== state.sample) {
    setPreview(row, preview, face);
    entry.sample = state.sample;
  }
  if (failed.has(face.id)) markNoPreview(row);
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
  setInPreview(preview, face, text);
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
    { class: 'row', role: 'option', tabindex: '-1' },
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
  const reason = state.attentionReasons[face.id];
  if (reason) badges.append(el('span', { class: 'badge warning reason', title: reason, text: reason }));
  if (hasTwin(face, groupsOf(state.faces).get(face.family))) {
    badges.append(el('span', { class: 'badge where', title: face.path, text: folderOf(face.path) }));
  }
  if (face.variable) badges.append(el('span', { class: 'badge var', text: 'VAR' }));
  badges.append(el('span', { class: face.activatable ? 'badge' : 'badge warning', text: face.format }));
  if (failed.has(face.id)) markNoPreview(row);
  return row;
}

// One listener serves every row: a click on the switch switches the face, any other click
// on a row selects it.
function onListClick(e) {
  const row = e.target.closest('.row');
  const face = row && faceById(row.dataset.faceId);
  if (!face) return;
  if (e.target.closest('.switch')) toggleActive(face);
  else if (e.target.closest('.star')) toggleFavourite(face);
  else select(face.id);
}

// The keyboard in the list (on the list or on a row): arrows, Page Up and Down, Home and End
// move the selection through the listed faces and take the focus to its row, Space switches
// the selected face, Enter takes the focus to it in the inspector.
const MOVES = ['ArrowDown', 'ArrowUp', 'PageDown', 'PageUp', 'Home', 'End'];

function onListKey(e) {
  if (e.target !== $('list') && !e.target.classList.contains('row')) return;
  const face = state.selection && faceById(state.selection);
  if (e.key === ' ' && face) {
    e.preventDefault();
    if (!isLocked(face) && face.activatable) toggleActive(face);
  } else if (e.key === 'Enter' && face) {
    e.preventDefault();
    document.querySelector('#tabs .tab.on')?.focus();
  } else if (MOVES.includes(e.key)) {
    e.preventDefault();
    moveSelection(e.key);
  }
}

function moveSelection(key) {
  const { order, pitch } = layout;
  if (!order.length) return;
  const at = order.findIndex((face) => face.id === state.selection);
  const page = Math.max(1, Math.floor($('list').clientHeight / pitch) - 1);
  const steps = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
  let next = 0;
  if (key === 'End') next = order.length - 1;
  else if (key !== 'Home' && at >= 0) next = Math.min(order.length - 1, Math.max(0, at + steps[key]));
  select(order[next].id);
  revealSelection({ focus: true });
}

export function select(id) {
  state.selection = id;
  render();
}

// Scrolls the list so that the selected face's row is in sight (when it is listed); with
// `focus`, its row takes the focus.
export function revealSelection({ focus = false } = {}) {
  const list = $('list');
  const at = state.selection ? layout.order.findIndex((face) => face.id === state.selection) : -1;
  if (at < 0 || !list.clientHeight) return;
  list.scrollTop = scrollToShow(layout, at, list.scrollTop, list.clientHeight);
  drawWindow();
  if (focus) drawnRows.get(state.selection)?.row.focus({ preventScroll: true });
}

// ---- Filter menus ----

const FILTERS = [
  { kind: 'script', id: 'f-script', name: 'Script' },
  { kind: 'style', id: 'f-style', name: 'Style' },
  { kind: 'location', id: 'f-location', name: 'Location' },
];

export function closeMenus() {
  for (const menu of document.querySelectorAll('#top .menu')) menu.hidden = true;
  for (const button of document.querySelectorAll('#top .filter > button'))
    button.setAttribute('aria-expanded', 'false');
}

function buildMenu(filter, menu) {
  const chosen = state.filters[filter.kind];
  const rows = filterOptions(filter.kind, state.faces).map(([name, count]) =>
    el(
      'label',
      { class: 'option' },
      el('input', {
        type: 'checkbox',
        checked: chosen.has(name),
        onchange: (e) => {
          if (e.target.checked) chosen.add(name);
          else chosen.delete(name);
          render();
        },
      }),
      el('span', { class: 'name', text: name }),
      el('span', { class: 'count', text: String(count) }),
    ),
  );
  const clear = el('button', {
    type: 'button',
    class: 'clear',
    text: 'Clear',
    onclick: () => {
      chosen.clear();
      closeMenus();
      render();
    },
  });
  menu.replaceChildren(el('div', { class: 'options' }, ...rows), el('div', { class: 'menu-foot' }, clear));
}

function wireFilter(filter) {
  const box = $(filter.id);
  const button = box.querySelector('button');
  const menu = box.querySelector('.menu');
  button.setAttribute('aria-haspopup', 'true');
  button.setAttribute('aria-expanded', 'false');
  button.addEventListener('click', (e) => {
    e.stopPropagation();
    const wasOpen = !menu.hidden;
    closeMenus();
    if (!wasOpen) {
      buildMenu(filter, menu);
      menu.hidden = false;
      button.setAttribute('aria-expanded', 'true');
      menu.querySelector('input, button')?.focus();
    }
  });
  // Ticking options keeps the menu open; a click elsewhere or Escape closes it.
  menu.addEventListener('click', (e) => e.stopPropagation());
  menu.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.stopPropagation();
    closeMenus();
    button.focus();
  });
}

export function renderFilterButtons() {
  for (const filter of FILTERS) {
    const chosen = state.filters[filter.kind];
    const box = $(filter.id);
    box.querySelector('button').firstChild.textContent = filterCaption(filter.name, chosen);
    box.classList.toggle('on', chosen.size > 0);
  }
}

// ---- Actions ----

export async function toggleFavourite(face) {
  await apply(shell.invoke('set_favourite', { ids: [face.id], favourite: !face.favourite }));
}

async function toggleActive(face) {
  const on = !face.active;
  const report = await shell.invoke('set_active', { ids: [face.id], on });
  if (report) $('status-right').textContent = switchReport(face, on, report);
  await apply(report && report.snapshot);
}

// Waits for a command that scans, then takes in its snapshot and says what changed. While it
// runs, the change feed brings how many files have been read of those found (main.js shows it).
export async function scanning(pending) {
  const button = document.querySelector('#top [data-action="rescan"]');
  const before = new Set(state.faces.map((face) => face.id));
  $('status-text').textContent = 'Reading fonts…';
  button.disabled = true;
  try {
    await apply(pending);
  } finally {
    button.disabled = false;
  }
  const now = new Set(state.faces.map((face) => face.id));
  const added = [...now].filter((id) => !before.has(id)).length;
  const removed = [...before].filter((id) => !now.has(id)).length;
  return { added, removed };
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

export async function rescan() {
  const { added, removed } = await scanning(shell.invoke('rescan'));
  toast(added || removed ? `${plural(added, 'font')} added, ${removed} removed` : 'No fonts added or removed');
}

// A folder whose faces are switched on is removed only after they are switched off (the back
// end refuses otherwise, since nothing could switch them off afterwards). The folder and its
// faces then leave the page at once; the back end forgets the folder when the time for Undo is
// over.
async function removeFolder(path) {
  const summary = await shell.invoke('folder_summary', { path });
  if (summary.active > 0) {
    if (!(await confirmAction(folderRemovalQuestion(path, summary.active)))) return;
    const report = await shell.invoke('set_active', { ids: summary.activeIds, on: false });
    if (report.failures.length) {
      $('status-right').textContent = `${folderLabel(path)} stays: ${report.failures[0].reason}`;
      await apply(report.snapshot);
      return;
    }
    await apply(report.snapshot);
  }
  state.removingFolders.add(path);
  state.watched = state.watched.filter((p) => p !== path);
  state.faces = withoutRemovedFolders(state.faces);
  render();
  undoable(`${folderLabel(path)} removed from the library`, {
    commit: () => {
      apply(shell.invoke('remove_folder', { path })).finally(() => state.removingFolders.delete(path));
    },
    undo: () => {
      state.removingFolders.delete(path);
      apply(shell.invoke('snapshot'));
    },
  });
}

// Opens a folder of the library, or the folder of a face's file, in the user's file manager.
export async function showInFileManager(path) {
  try {
    await shell.invoke('show_in_file_manager', { path });
  } catch (error) {
    toast(`Could not show “${folderLabel(path)}”: ${reasonOf(error)}.`, { warning: true, seconds: 10 });
  }
}

export async function addFolder() {
  let path;
  try {
    path = await shell.dialog.open({ directory: true, multiple: false, title: 'Add a folder of fonts' });
  } catch (err) {
    // A folder the library cannot keep (its name is not valid UTF-8): the picker says why.
    $('status-right').textContent = err && err.message ? err.message : String(err);
    return;
  }
  if (!path) return;
  try {
    const { added } = await scanning(shell.invoke('add_folder', { path }));
    toast(`${plural(added, 'font')} added from ${folderLabel(path)}`);
  } catch (error) {
    render();
    toast(`Could not add “${path}”: ${reasonOf(error)}.`, { warning: true, seconds: 10 });
  }
}

// Wires the top band's filters and the list's clicks.
export function wireLibrary() {
  FILTERS.forEach(wireFilter);
  document.addEventListener('click', closeMenus);
  $('list').addEventListener('click', onListClick);
  document.querySelector('#top [data-action="rescan"]').addEventListener('click', rescan);
  const list = $('list');
  list.addEventListener('keydown', onListKey);
  list.addEventListener('scroll', () => drawWindow(), { passive: true });
  new ResizeObserver(() => drawWindow()).observe(list);
  list.tabIndex = 0;
  list.setAttribute('role', 'listbox');
  list.setAttribute('aria-label', 'Fonts');
}
