// The library browser: the sidebar, the filter menus, the face list and the actions on faces
// and folders.
import { $, el, placeChildren } from './dom.js';
import {
  SECTIONS,
  filterCaption,
  filterOptions,
  familyCount,
  folderLabel,
  folderRemovalQuestion,
  groupByFamily,
  isLocked,
  isOn,
  nowSeconds,
  sectionTest,
  sectionTitle,
  shownFaces,
  switchReport,
  visibleFaces,
} from './faces.js';
import { confirmAction } from './dialogs.js';
import { failed, forgetRows, onPreviewFailed, setInFace, watchRow } from './fonts.js';
import { apply, faceById, render, shell, state } from './state.js';
import { campaignEntries, startCampaign } from './campaign.js';

// ---- Sidebar ----

function sidebarGroup(title, action) {
  const head = el('div', { class: 'group-head' }, el('span', { text: title }));
  if (action) {
    head.append(el('button', { class: 'add', type: 'button', title: action.title, text: '+', onclick: action.run }));
  }
  return head;
}

function sidebarItem({ label, count, selected, warning, title, onclick, oncontextmenu }) {
  const classes = ['item', selected && 'selected', warning && 'warning'].filter(Boolean).join(' ');
  return el(
    'div',
    { class: classes, title, onclick, oncontextmenu },
    el('span', { class: 'dot' }),
    el('span', { class: 'label', text: label }),
    count === undefined ? '' : el('span', { class: 'count', text: String(count) }),
  );
}

export function renderSidebar() {
  const shown = shownFaces(state.faces, state.showHidden);
  const now = nowSeconds();
  const nodes = [sidebarGroup('Library')];
  for (const [section, label] of SECTIONS) {
    const count = shown.filter(sectionTest(section, now, state.needsAttention)).length;
    if (section === 'conflicts' && count === 0) continue;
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
        oncontextmenu: (e) => {
          e.preventDefault();
          removeFolder(path);
        },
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

// The list keeps its rows and family groups while one snapshot stands; a redraw moves, removes
// and inserts only what changed, so a search keystroke costs little. Each family is one group
// element, which the browser skips wholesale while it is far from the screen.
let listFaces = null;
let familyGroups = new Map();

// The height a group is assumed to have before it is first drawn: its heading and its rows.
const GROUP_HEAD_PX = 34;
const ROW_PX = 56;

function listedFaces() {
  return visibleFaces(state.faces, {
    section: state.section,
    search: state.search,
    filters: state.filters,
    showHidden: state.showHidden,
    needsAttention: state.needsAttention,
    now: nowSeconds(),
  });
}

export function renderList() {
  const list = $('list');
  if (listFaces !== state.faces) {
    listFaces = state.faces;
    familyGroups = new Map();
    forgetRows();
    list.replaceChildren();
  }
  const faces = listedFaces();
  $('list-title').textContent = sectionTitle(state.section);
  $('list-count').textContent = `${faces.length} faces · ${familyCount(faces)} families`;
  list.style.setProperty('--preview-size', `${state.size}px`);
  for (const stale of list.querySelectorAll(':scope > .empty')) stale.remove();
  if (!faces.length) {
    for (const group of list.children) group.hidden = true;
    const empty = state.faces.length ? 'Nothing matches those filters.' : 'No fonts yet. Add a folder to begin.';
    list.prepend(el('div', { class: 'empty', text: empty }));
    return;
  }
  const nodes = [];
  for (const [family, members] of groupByFamily(faces)) nodes.push(familyGroup(family, members));
  placeGroups(list, nodes);
}

// Groups that drop out of the list are hidden rather than removed while the order of the rest
// holds, so that widening the search again only shows them.
function placeGroups(list, groups) {
  let next = 0;
  for (let child = list.firstElementChild; child && next < groups.length; child = child.nextElementSibling) {
    if (child === groups[next]) next += 1;
  }
  if (next < groups.length) placeChildren(list, groups);
  const wanted = new Set(groups);
  for (const group of list.children) {
    const hide = !wanted.has(group);
    if (group.hidden !== hide) group.hidden = hide;
  }
}

function familyGroup(family, members) {
  let group = familyGroups.get(family);
  if (!group) {
    group = el(
      'div',
      { class: 'group' },
      el(
        'div',
        { class: 'family' },
        el('span', { class: 'family-name', text: family }),
        el('span', { class: 'family-count' }),
      ),
    );
    familyGroups.set(family, group);
  }
  const counter = group.firstChild.lastChild;
  const count = String(members.length);
  if (counter.textContent !== count) {
    counter.textContent = count;
    group.style.containIntrinsicSize = `auto ${GROUP_HEAD_PX + ROW_PX * members.length}px`;
  }
  placeChildren(group, [group.firstChild, ...members.map(faceRow)]);
  return group;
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

const NO_PREVIEW_TITLE = 'This file will not load for preview, so the sample below is not this typeface.';

function markNoPreview(row) {
  const badges = row.querySelector('.badges');
  if (badges.querySelector('.no-preview')) return;
  badges.prepend(el('span', { class: 'badge warning no-preview', title: NO_PREVIEW_TITLE, text: 'NO PREVIEW' }));
}

onPreviewFailed((face) => {
  for (const row of document.querySelectorAll(`.row[data-face-id="${CSS.escape(face.id)}"]`)) markNoPreview(row);
});

// Rows are built once per face record and reused while the snapshot stands, so that typing in
// the search field only re-files existing rows.
const rowCache = new WeakMap();

function faceRow(face) {
  let cached = rowCache.get(face);
  if (!cached) {
    const row = buildRow(face);
    cached = { row, preview: row.querySelector('.preview'), sample: state.sample };
    rowCache.set(face, cached);
    watchRow(row, faceById);
  }
  const { row, preview } = cached;
  row.classList.toggle('selected', state.selection === face.id);
  if (cached.sample !== state.sample) {
    preview.textContent = state.sample;
    cached.sample = state.sample;
  }
  if (failed.has(face.id)) markNoPreview(row);
  return row;
}

// Rows are cloned from one empty row, which is much cheaper than building each from parts.
let emptyRow = null;

function buildRow(face) {
  emptyRow ||= el(
    'div',
    { class: 'row' },
    el('button', { type: 'button' }),
    el('span', { class: 'style' }),
    el('div', { class: 'preview' }),
    el('span', { class: 'badges' }),
  );
  const row = emptyRow.cloneNode(true);
  const [button, style, preview, badges] = row.children;
  row.dataset.faceId = face.id;
  setSwitch(button, face);
  style.textContent = face.style;
  preview.textContent = state.sample;
  setInFace(preview, face);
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
  else select(face.id);
}

export function select(id) {
  state.selection = id;
  render();
}

// ---- Filter menus ----

const FILTERS = [
  { kind: 'script', id: 'f-script', name: 'Script' },
  { kind: 'style', id: 'f-style', name: 'Style' },
  { kind: 'location', id: 'f-location', name: 'Location' },
];

export function closeMenus() {
  for (const menu of document.querySelectorAll('#top .menu')) menu.hidden = true;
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
  button.addEventListener('click', (e) => {
    e.stopPropagation();
    const wasOpen = !menu.hidden;
    closeMenus();
    if (!wasOpen) {
      buildMenu(filter, menu);
      menu.hidden = false;
    }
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

async function toggleActive(face) {
  const on = !face.active;
  const report = await shell.invoke('set_active', { ids: [face.id], on });
  if (report) $('status-right').textContent = switchReport(face, on, report);
  await apply(report && report.snapshot);
}

// A folder whose faces are switched on is removed only after they are switched off: the back
// end refuses otherwise, since nothing could switch them off afterwards.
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
  }
  await apply(shell.invoke('remove_folder', { path }));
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
  $('status-text').textContent = 'Reading fonts…';
  await apply(shell.invoke('add_folder', { path }));
}

// Wires the top band's filters and the list's clicks.
export function wireLibrary() {
  FILTERS.forEach(wireFilter);
  document.addEventListener('click', closeMenus);
  $('list').addEventListener('click', onListClick);
}
