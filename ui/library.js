// The library browser: the sidebar, the filter menus, the face list and the actions on faces
// and folders.
import { $, el, placeChildren } from './dom.js';
import {
  SECTIONS,
  duplicateIds,
  familyCount,
  filterCaption,
  filterOptions,
  folderLabel,
  folderOf,
  folderRemovalQuestion,
  groupByFamily,
  isLocked,
  isOn,
  languagesSharing,
  nowSeconds,
  previewOf,
  sectionTest,
  sectionTitle,
  shownFaces,
  switchReport,
  visibleFaces,
} from './faces.js';
import { failed, forgetRows, onPreviewFailed, setInPreview, watchRow } from './fonts.js';
import { apply, faceById, render, shell, state, withoutRemovedFolders } from './state.js';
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
    setPreview(row, preview, face);
    cached.sample = state.sample;
  }
  if (failed.has(face.id)) markNoPreview(row);
  return row;
}

// Faces whose family and style another file also has, once per snapshot.
let duplicateIndex = { faces: null, ids: new Set() };
function duplicates() {
  if (duplicateIndex.faces !== state.faces) duplicateIndex = { faces: state.faces, ids: duplicateIds(state.faces) };
  return duplicateIndex.ids;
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
    { class: 'row' },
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
  if (duplicates().has(face.id)) {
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

// The keyboard in the list: arrows (and Home, End) move the selection through the listed rows,
// Space switches the selected face, Enter takes the focus to it in the inspector.
function onListKey(e) {
  if (e.target !== $('list')) return;
  const face = state.selection && faceById(state.selection);
  if (e.key === ' ' && face) {
    e.preventDefault();
    if (!isLocked(face) && face.activatable) toggleActive(face);
  } else if (e.key === 'Enter' && face) {
    e.preventDefault();
    document.querySelector('#tabs .tab.on')?.focus();
  } else if (['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(e.key)) {
    e.preventDefault();
    moveSelection(e.key);
  }
}

function moveSelection(key) {
  const rows = [...$('list').querySelectorAll('.group:not([hidden]) > .row')];
  if (!rows.length) return;
  const at = rows.findIndex((row) => row.dataset.faceId === state.selection);
  let next = 0;
  if (key === 'End') next = rows.length - 1;
  else if (key === 'ArrowDown') next = at < 0 ? 0 : Math.min(at + 1, rows.length - 1);
  else if (key === 'ArrowUp') next = at < 0 ? 0 : Math.max(at - 1, 0);
  select(rows[next].dataset.faceId);
  revealSelection();
}

export function select(id) {
  state.selection = id;
  render();
}

// Scrolls the list so that the selected face's row is in sight (when it is listed).
export function revealSelection() {
  if (!state.selection) return;
  const row = document.querySelector(`#list .row[data-face-id="${CSS.escape(state.selection)}"]`);
  if (row && row.offsetParent) row.scrollIntoView({ block: 'nearest' });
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

// Waits for a command that scans, showing how many files have been read of those found (the
// back end counts them), then takes in its snapshot and says what changed.
export async function scanning(pending) {
  const button = document.querySelector('#top [data-action="rescan"]');
  const before = new Set(state.faces.map((face) => face.id));
  let waiting = true;
  $('status-text').textContent = 'Reading fonts…';
  button.disabled = true;
  const poll = async () => {
    while (waiting) {
      const progress = await shell.invoke('scan_progress');
      if (waiting && progress.running && progress.total) {
        $('status-text').textContent = `Reading fonts… ${progress.read} of ${progress.total} files`;
      }
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  };
  poll().catch(() => {});
  try {
    await apply(pending);
  } finally {
    waiting = false;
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
  $('list').addEventListener('keydown', onListKey);
  $('list').tabIndex = 0;
  $('list').setAttribute('aria-label', 'Fonts');
}
