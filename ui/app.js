// Kernwell's page: the library browser, the inspector and the campaign view, drawn from the
// back end's snapshots. Every text that comes from a font file or the file system reaches the
// DOM as text (textContent, attributes), never as markup.
'use strict';

const shell = window.__KERNWELL__;

const DEFAULT_SAMPLE = 'Handgloves & Quartz Sphinx 0123';
const RECENT_SECONDS = 30 * 86400;
// The page's own fallback font: every character a face does not map is drawn as an empty box.
const BOX_FAMILY = 'kw-box';
const LOAD_MARGIN = '400px';

const state = {
  faces: [],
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
  section: 'all',
  selection: null,
  tab: 'Waterfall',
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
};

// Faces whose loading has started or succeeded, and faces whose loading failed. Never cleared.
const loaded = new Set();
const failed = new Set();
// Faces whose font is in the document: only these may be named in a font-family list, since a
// face still loading would draw as boxes meanwhile.
const ready = new Set();

const $ = (id) => document.getElementById(id);

// Builds an element. `props`: class, text, title, data-* and other attributes, and on<event>
// listeners. Children are nodes or strings (strings become text nodes).
function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === null || value === undefined || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  node.append(...children);
  return node;
}

// ---- Error reporting ----

function note(text) {
  try {
    Promise.resolve(shell.invoke('log', { message: String(text) })).catch(() => {});
  } catch {
    // The log is the last resort; nothing more can be done when it fails.
  }
}

window.addEventListener('error', (e) => note(`error: ${e.message} @ ${e.filename}:${e.lineno}`));
window.addEventListener('unhandledrejection', (e) => note(`rejection: ${e.reason}`));

// ---- Face predicates ----

const isHidden = (face) => face.family.startsWith('.');
const isLocked = (face) => face.protected;
const isOn = (face) => face.active || face.protected;
const cssFamily = (id) => `kw-${id}`;
const locationOf = (face) => (face.system ? 'System' : 'Added');
const nowSeconds = () => Math.floor(Date.now() / 1000);
const isRecent = (face, now) => face.dateAdded > now - RECENT_SECONDS;

// A quoted CSS string; quotes, backslashes and line breaks are escaped.
const cssString = (text) =>
  `"${String(text).replace(/["\\\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}"`;
// The font-family list of a loaded face: the face, then the box font for what it lacks.
const fontStack = (id) => `${cssString(cssFamily(id))}, ${cssString(BOX_FAMILY)}`;

const SERIF_WORDS = /serif|slab|roman|garamond|times|georgia/i;
const SERIF_FAMILIES = /serif|slab|roman|garamond|times|georgia|didot|bodoni|caslon|baskerville|minion/i;
const isSerif = (face) => SERIF_FAMILIES.test(face.family) && !/sans/i.test(face.family);

const STYLE_BUCKETS = [
  ['Sans', (face) => !SERIF_WORDS.test(face.family) && !isSerif(face)],
  ['Serif', isSerif],
  ['Monospace', (face) => face.monospaced],
  ['Variable', (face) => face.variable],
  ['Italic', (face) => face.italic],
];

const SECTIONS = [
  ['all', 'All Fonts'],
  ['active', 'Activated'],
  ['inactive', 'Deactivated'],
  ['recent', 'Recently Added'],
  ['favourite', 'Favourites'],
  ['variable', 'Variable'],
  ['conflicts', 'Needs attention'],
];

function sectionTest(section, now) {
  const attention = new Set(state.needsAttention);
  const tests = {
    active: isOn,
    inactive: (face) => !isOn(face),
    favourite: (face) => face.favourite,
    variable: (face) => face.variable,
    recent: (face) => isRecent(face, now),
    conflicts: (face) => attention.has(face.id),
  };
  return tests[section] || (() => true);
}

const isCampaignSection = () => state.section.startsWith('c:');

// ---- Which faces are listed ----

function shownFaces() {
  return state.showHidden ? state.faces : state.faces.filter((face) => !isHidden(face));
}

function sectionFaces() {
  return shownFaces().filter(sectionTest(state.section, nowSeconds()));
}

// The lower-cased text that search matches, computed once per face record.
const searchText = new WeakMap();
function haystack(face) {
  let text = searchText.get(face);
  if (text === undefined) {
    text = `${face.family} ${face.style} ${face.format}`.toLowerCase();
    searchText.set(face, text);
  }
  return text;
}

function visibleFaces() {
  let faces = sectionFaces();
  const query = state.search.trim().toLowerCase();
  if (query) faces = faces.filter((face) => haystack(face).includes(query));
  const { script, location, style } = state.filters;
  if (script.size) faces = faces.filter((face) => face.scripts.some((s) => script.has(s)));
  if (location.size) faces = faces.filter((face) => location.has(locationOf(face)));
  if (style.size) {
    const tests = STYLE_BUCKETS.filter(([name]) => style.has(name)).map(([, test]) => test);
    faces = faces.filter((face) => tests.some((test) => test(face)));
  }
  return faces;
}

const familyCount = (faces) => new Set(faces.map((face) => face.family)).size;

// ---- Snapshots and drawing ----

async function apply(pending) {
  const snapshot = await pending;
  if (snapshot) {
    state.faces = snapshot.faces;
    state.families = snapshot.families;
    state.active = snapshot.active;
    state.watched = snapshot.watchedFolders;
    state.conflicts = snapshot.conflicts;
    state.needsAttention = snapshot.needsAttention;
    state.partiallyActive = snapshot.partiallyActive;
    state.saveProblem = snapshot.saveProblem;
    state.namesLeftOut = snapshot.namesLeftOut;
    if (state.campaign) await refreshCampaign(state.campaign.campaign.id);
  }
  render();
}

function render() {
  renderFilterButtons();
  renderSidebar();
  renderCampaign();
  if (!isCampaignSection()) {
    renderList();
    renderInspector();
  }
  renderStatus();
}

function renderStatus() {
  const shown = shownFaces();
  const left = state.namesLeftOut;
  $('status-text').textContent = [
    `${shown.length} faces`,
    `${familyCount(shown)} families`,
    `${shown.filter(isOn).length} active`,
    ...(left ? [`${left} ${left === 1 ? 'file' : 'files'} left out: name not valid UTF-8 (see kernwell.log)`] : []),
  ].join(' · ');
  const warning = $('status-warning');
  warning.hidden = !state.saveProblem;
  warning.textContent = state.saveProblem ? `Not saved: could not save the library: ${state.saveProblem}` : '';
  warning.title = warning.textContent;
}

// ---- Changes from elsewhere ----

// A change made elsewhere (a terminal, another tab) redraws the page from a fresh snapshot;
// changes that arrive while one is being fetched are taken by one more fetch after it.
let refreshing = false;
let refreshAgain = false;

async function refreshFromElsewhere() {
  if (refreshing) {
    refreshAgain = true;
    return;
  }
  refreshing = true;
  try {
    do {
      refreshAgain = false;
      state.campaigns = await shell.invoke('campaigns');
      await apply(shell.invoke('snapshot'));
    } while (refreshAgain);
  } finally {
    refreshing = false;
  }
}

function onLibraryChange(change) {
  state.saveProblem = change.saveProblem;
  if (change.fromElsewhere) refreshFromElsewhere().catch(note);
  else renderStatus();
}

// ---- Font loading ----

async function ensureFont(face) {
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
    for (const row of document.querySelectorAll(`.row[data-face-id="${CSS.escape(face.id)}"]`)) {
      markNoPreview(row);
    }
  }
}

// Sets a node in the face when it has loaded; until then ensureFont will set it.
function setInFace(node, face) {
  node.dataset.font = face.id;
  if (ready.has(face.id)) node.style.fontFamily = fontStack(face.id);
  return node;
}

// Faces by id, built once per snapshot.
let faceIndex = { faces: null, byId: new Map() };
function facesById() {
  if (faceIndex.faces !== state.faces) {
    faceIndex = { faces: state.faces, byId: new Map(state.faces.map((face) => [face.id, face])) };
  }
  return faceIndex.byId;
}

// Rows near the list's visible area load their face. The list scrolls by itself, so it is the
// observer's root: a viewport root would clip at the list's edges and never see the margin.
let rowObserver = null;
function observer() {
  if (!rowObserver) {
    rowObserver = new IntersectionObserver(onRowsSeen, {
      root: $('list'),
      rootMargin: `${LOAD_MARGIN} 0px`,
    });
  }
  return rowObserver;
}

function onRowsSeen(entries) {
  const byId = facesById();
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    rowObserver.unobserve(entry.target);
    const face = byId.get(entry.target.dataset.faceId);
    if (face) ensureFont(face);
  }
}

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

function renderSidebar() {
  const shown = shownFaces();
  const now = nowSeconds();
  const nodes = [sidebarGroup('Library')];
  for (const [section, label] of SECTIONS) {
    const count = shown.filter(sectionTest(section, now)).length;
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
  for (const campaign of state.campaigns) nodes.push(campaignItem(campaign));
  nodes.push(sidebarGroup('Folders', { title: 'Add a folder of fonts', run: addFolder }));
  for (const path of state.watched) {
    nodes.push(
      sidebarItem({
        label: folderLabel(path),
        title: path,
        oncontextmenu: (e) => {
          e.preventDefault();
          apply(shell.invoke('remove_folder', { path }));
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

// Several watched folders are all called Fonts, so a folder is named by where it is.
function folderLabel(path) {
  const parts = path.split(/[/\\]/).filter(Boolean);
  const last = parts.length ? parts[parts.length - 1] : path;
  const parent = parts.length > 1 ? parts[parts.length - 2] : '';
  if (last.toLowerCase() !== 'fonts') return last;
  if (path.startsWith('/System/')) return 'System';
  if (path.startsWith('/Library/')) return 'Computer';
  if (/^c:/i.test(path) || /windows/i.test(parent)) return 'Windows';
  if (parent === 'Library' || (parts.length && /users/i.test(parts[0]))) return 'Your fonts';
  return `${parent}/${last}`;
}

// ---- The face list ----

function sectionTitle() {
  const entry = SECTIONS.find(([section]) => section === state.section);
  return entry ? entry[1] : 'Fonts';
}

// The list keeps its rows and family groups while one snapshot stands; a redraw moves, removes
// and inserts only what changed, so a search keystroke costs little. Each family is one group
// element, which the browser skips wholesale while it is far from the screen.
let listFaces = null;
let familyGroups = new Map();

// The height a group is assumed to have before it is first drawn: its heading and its rows.
const GROUP_HEAD_PX = 34;
const ROW_PX = 56;

function renderList() {
  const list = $('list');
  if (listFaces !== state.faces) {
    listFaces = state.faces;
    familyGroups = new Map();
    observer().disconnect();
    list.replaceChildren();
  }
  const faces = visibleFaces();
  $('list-title').textContent = sectionTitle();
  $('list-count').textContent = `${faces.length} faces · ${familyCount(faces)} families`;
  list.style.setProperty('--preview-size', `${state.size}px`);
  for (const stale of list.querySelectorAll(':scope > .empty')) stale.remove();
  if (!faces.length) {
    for (const group of list.children) group.hidden = true;
    const empty = state.faces.length ? 'Nothing matches those filters.' : 'No fonts yet. Add a folder to begin.';
    list.prepend(el('div', { class: 'empty', text: empty }));
    return;
  }
  const groups = new Map();
  for (const face of faces) {
    const group = groups.get(face.family);
    if (group) group.push(face);
    else groups.set(face.family, [face]);
  }
  const nodes = [];
  for (const [family, members] of groups) nodes.push(familyGroup(family, members));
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
    group = el('div', { class: 'group' },
      el('div', { class: 'family' }, el('span', { class: 'family-name', text: family }),
        el('span', { class: 'family-count' })));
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

// Makes `nodes` the children of `parent`, in order, touching only what differs.
function placeChildren(parent, nodes) {
  const wanted = new Set(nodes);
  if (![...parent.childNodes].some((child) => wanted.has(child))) {
    const fragment = document.createDocumentFragment();
    for (const node of nodes) fragment.append(node);
    parent.replaceChildren(fragment);
    return;
  }
  for (let child = parent.firstChild; child;) {
    const next = child.nextSibling;
    if (!wanted.has(child)) child.remove();
    child = next;
  }
  let cursor = parent.firstChild;
  for (const node of nodes) {
    if (node === cursor) cursor = cursor.nextSibling;
    else parent.insertBefore(node, cursor);
  }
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

// Rows are built once per face record and reused while the snapshot stands, so that typing in
// the search field only re-files existing rows.
const rowCache = new WeakMap();

function faceRow(face) {
  let cached = rowCache.get(face);
  if (!cached) {
    const row = buildRow(face);
    cached = { row, preview: row.querySelector('.preview'), sample: state.sample };
    rowCache.set(face, cached);
    if (!loaded.has(face.id) && !failed.has(face.id)) rowObserver.observe(row);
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
  emptyRow ||= el('div', { class: 'row' },
    el('button', { type: 'button' }), el('span', { class: 'style' }), el('div', { class: 'preview' }),
    el('span', { class: 'badges' }));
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
  const face = row && facesById().get(row.dataset.faceId);
  if (!face) return;
  if (e.target.closest('.switch')) toggleActive(face);
  else select(face.id);
}

function select(id) {
  state.selection = id;
  render();
}

// ---- Filter menus ----

const FILTERS = [
  { kind: 'script', id: 'f-script', name: 'Script' },
  { kind: 'style', id: 'f-style', name: 'Style' },
  { kind: 'location', id: 'f-location', name: 'Location' },
];

function countInto(counts, key) {
  counts.set(key, (counts.get(key) || 0) + 1);
}

function optionsFor(kind) {
  const counts = new Map();
  if (kind === 'script') {
    for (const face of state.faces) for (const script of face.scripts) countInto(counts, script);
    return [...counts].sort((a, b) => b[1] - a[1]);
  }
  if (kind === 'style') {
    return STYLE_BUCKETS.map(([name, test]) => [name, state.faces.filter(test).length]).filter(([, n]) => n);
  }
  return ['System', 'Added']
    .map((name) => [name, state.faces.filter((face) => locationOf(face) === name).length])
    .filter(([, n]) => n);
}

function closeMenus() {
  for (const menu of document.querySelectorAll('#top .menu')) menu.hidden = true;
}

function buildMenu(filter, menu) {
  const chosen = state.filters[filter.kind];
  const rows = optionsFor(filter.kind).map(([name, count]) =>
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

function renderFilterButtons() {
  for (const filter of FILTERS) {
    const chosen = state.filters[filter.kind];
    const box = $(filter.id);
    let caption = filter.name;
    if (chosen.size === 1) caption = [...chosen][0];
    else if (chosen.size > 1) caption = `${filter.name}: ${chosen.size}`;
    box.querySelector('button').firstChild.textContent = caption;
    box.classList.toggle('on', chosen.size > 0);
  }
}

// ---- Actions ----

async function toggleActive(face) {
  const report = await shell.invoke('set_active', { ids: [face.id], on: !face.active });
  if (report && report.failures.length) $('status-right').textContent = report.failures[0].reason;
  await apply(report && report.snapshot);
}

async function addFolder() {
  let path;
  try {
    path = await shell.dialog.open({ directory: true, multiple: false, title: 'Add a folder of fonts' });
  } catch (err) {
    $('status-right').textContent = err && err.message ? err.message : String(err);  // a folder it cannot keep
    return;
  }
  if (!path) return;
  $('status-text').textContent = 'Reading fonts…';
  await apply(shell.invoke('add_folder', { path }));
}

// ---- Inspector ----

const TABS = ['Waterfall', 'Paragraph', 'Glyphs', 'Languages', 'Matches', 'Info'];
const WATERFALL_SIZES = [12, 14, 16, 18, 20, 24, 28, 32, 36, 42, 48, 60, 72];
const GLYPHS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,;:!?()[]{}&@#$%*+-=/';
const MATCH_LIMIT = 24;

function selectedFace() {
  return state.faces.find((face) => face.id === state.selection) || null;
}

function renderInspector() {
  const face = selectedFace();
  if (!face) {
    $('insp-name').textContent = 'Nothing selected';
    $('insp-sub').textContent = '';
    $('tabs').replaceChildren();
    $('panel').replaceChildren(el('div', { class: 'empty', text: 'Pick a font to look at it closely.' }));
    return;
  }
  ensureFont(face);
  $('insp-name').textContent = `${face.family} ${face.style}`;
  const sub = [face.format, `${face.glyphCount} glyphs`, locationOf(face)];
  if (face.variable) sub.push('Variable');
  $('insp-sub').textContent = sub.join(' · ');
  $('tabs').replaceChildren(
    ...TABS.map((tab) =>
      el('button', {
        type: 'button',
        class: tab === state.tab ? 'tab on' : 'tab',
        text: tab,
        onclick: () => {
          state.tab = tab;
          renderInspector();
        },
      }),
    ),
  );
  const panel = $('panel');
  panel.replaceChildren();
  const draw = {
    Waterfall: renderWaterfall,
    Paragraph: renderParagraph,
    Glyphs: renderGlyphs,
    Languages: renderLanguages,
    Matches: renderMatches,
    Info: renderInfo,
  };
  draw[state.tab](face, panel);
}

function renderWaterfall(face, panel) {
  for (const size of WATERFALL_SIZES) {
    const line = setInFace(el('div', { class: 'line', text: state.sample }), face);
    line.style.fontSize = `${size}px`;
    panel.append(el('div', { class: 'waterfall' }, el('span', { class: 'px', text: String(size) }), line));
  }
}

function paragraphText() {
  return (
    'The quick brown fox jumps over the lazy dog. ' +
    `${state.sample} ` +
    'Portez ce vieux whisky au juge blond qui fume. ' +
    'Съешь же ещё этих мягких французских булок, да выпей чаю.'
  );
}

function renderParagraph(face, panel) {
  const text = setInFace(el('p', { class: 'paragraph', text: paragraphText() }), face);
  text.style.fontSize = `${Math.max(14, 0.7 * state.size)}px`;
  panel.append(text);
}

function renderGlyphs(face, panel) {
  const grid = el('div', { class: 'glyphs' });
  for (const glyph of GLYPHS) grid.append(setInFace(el('div', { class: 'glyph', text: glyph }), face));
  panel.append(grid);
}

const stillShowing = (face, tab) => state.selection === face.id && state.tab === tab;

function levelOf(result) {
  const ratio = result.required ? result.covered / result.required : 0;
  if (result.covered === result.required) return { ratio, level: 'full', word: 'Full' };
  if (ratio >= 0.9) return { ratio, level: 'partial', word: 'Nearly' };
  return { ratio, level: 'none', word: 'Partial' };
}

async function renderLanguages(face, panel) {
  panel.append(el('div', { class: 'empty', text: 'Reading the font…' }));
  const report = await shell.invoke('coverage_for', { id: face.id, sample: state.sample });
  if (!stillShowing(face, 'Languages') || !panel.isConnected) return;
  panel.replaceChildren();
  if (!report) {
    panel.append(el('div', { class: 'empty', text: 'Could not read that font.' }));
    return;
  }
  if (report.missingFromSample.length) {
    const text = `This font cannot set every character in your example text: ${report.missingFromSample.join(' ')}`;
    panel.append(el('div', { class: 'sample-warning', text }));
  }
  const rated = report.results.map((result) => ({ result, ...levelOf(result) }));
  rated.sort((a, b) => b.ratio - a.ratio);
  const usable = rated.filter((r) => r.ratio > 0);
  const unusable = rated.filter((r) => r.ratio <= 0);
  if (!usable.length) panel.append(el('div', { class: 'empty', text: 'This font cannot set any language in the list.' }));
  for (const { result, ratio, level, word } of usable) panel.append(languageRow(result, ratio, level, word));
  if (unusable.length) {
    panel.append(
      el('div', { class: 'cannot-set' },
        el('h4', { text: `Cannot set ${unusable.length} languages` }),
        el('p', { text: unusable.map((r) => r.result.name).join(', ') })),
    );
  }
}

function bar(fraction, className) {
  const fill = el('span', { class: `fill ${className || ''}`.trim() });
  fill.style.width = `${Math.round(fraction * 100)}%`;
  return el('span', { class: 'bar' }, fill);
}

function languageRow(result, ratio, level, word) {
  const row = el('div', { class: 'lang' },
    el('span', { class: 'name', text: result.name }), bar(ratio, level), el('span', { class: 'level', text: word }));
  if (level !== 'full' && result.missing.length) {
    row.append(el('div', { class: 'missing', text: `needs ${result.missing.join(' ')}` }));
  }
  return row;
}

function libraryScripts() {
  const scripts = new Set();
  for (const face of state.faces) for (const script of face.scripts) scripts.add(script);
  return [...scripts].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

function chip(text, on, onclick) {
  return el('button', { type: 'button', class: on ? 'chip on' : 'chip', text, onclick });
}

function chooseScript(script) {
  state.matchScript = script;
  renderInspector();
}

async function renderMatches(face, panel) {
  panel.append(
    el('div', { class: 'chips' },
      chip('Any script', state.matchScript === null, () => chooseScript(null)),
      ...libraryScripts().map((s) => chip(s, state.matchScript === s, () => chooseScript(s)))),
  );
  const waiting = el('div', { class: 'empty', text: 'Measuring the library…' });
  panel.append(waiting);
  const matches = await shell.invoke('matches_for', { id: face.id, script: state.matchScript, limit: MATCH_LIMIT });
  if (!stillShowing(face, 'Matches') || !panel.isConnected) return;
  waiting.remove();
  if (!matches.length) {
    panel.append(el('div', { class: 'empty', text: 'Nothing in your library to compare it with.' }));
    return;
  }
  panel.append(
    el('p', {
      class: 'note',
      text:
        'Ranked by weight, width, proportion and contrast, measured by drawing the letters rather than ' +
        'trusting what the font declares. Scores are relative.',
    }),
  );
  for (const match of matches) {
    panel.append(
      el('div', { class: 'match', onclick: () => select(match.id) },
        el('span', { class: 'who' }, el('b', { text: match.family }), el('small', { text: match.style })),
        bar(match.score / 100),
        el('span', { class: 'score', text: String(Math.round(match.score)) })),
    );
  }
}

function renderInfo(face, panel) {
  const rows = [
    ['Family', face.family],
    ['Style', face.style],
    ['Format', face.format],
    ['Weight', String(face.weight)],
    ['Italic', face.italic ? 'Yes' : 'No'],
    ['Variable', face.variable ? 'Yes' : 'No'],
    ['Glyphs', String(face.glyphCount)],
    ['Languages covered', String(face.languagesFull.length)],
    ['Where', face.system ? 'A system folder' : 'A folder you added'],
    ['File', face.path],
  ];
  panel.append(
    el('table', { class: 'info' },
      el('tbody', {}, ...rows.map(([k, v]) => el('tr', {}, el('th', { text: k }), el('td', { text: v }))))),
  );
}

// ---- Campaigns ----

function campaignItem(campaign) {
  return sidebarItem({
    label: campaign.name,
    count: campaign.languages.length,
    selected: state.section === `c:${campaign.id}`,
    onclick: () => openCampaign(campaign.id),
    oncontextmenu: (e) => {
      e.preventDefault();
      deleteCampaign(campaign);
    },
  });
}

async function refreshCampaign(id) {
  state.campaign = await shell.invoke('campaign_grid', { id });
  state.matrix = state.campaign
    ? await shell.invoke('coverage_matrix', { languages: state.campaign.campaign.languages, limit: MATRIX_LIMIT })
    : [];
}

async function openCampaign(id) {
  state.section = `c:${id}`;
  state.selection = null;
  await refreshCampaign(id);
  render();
}

async function startCampaign() {
  const name = await promptFor('Name this campaign', 'Spring launch');
  if (!name) return;
  state.campaigns = await shell.invoke('create_campaign', { name, languages: ['en', 'fr', 'de'] });
  const created = state.campaigns[state.campaigns.length - 1];
  if (created) await openCampaign(created.id);
}

async function deleteCampaign(campaign) {
  const ok = await shell.dialog.message(`Delete the campaign "${campaign.name}"?`, {
    title: 'Delete campaign',
    kind: 'warning',
    okLabel: 'Delete',
  });
  if (!ok) return;
  state.campaigns = await shell.invoke('delete_campaign', { id: campaign.id });
  if (state.section === `c:${campaign.id}`) {
    state.section = 'all';
    state.campaign = null;
    state.matrix = [];
  }
  render();
}

// A small dialog: a scrim over the window holding a sheet, removed when answered.
function sheet(...children) {
  const scrim = el('div', { class: 'scrim' }, el('div', { class: 'sheet' }, ...children));
  document.body.append(scrim);
  return scrim;
}

function promptFor(title, placeholder) {
  return new Promise((resolve) => {
    const field = el('input', { type: 'text', placeholder, spellcheck: 'false' });
    let scrim = null;
    const answer = (value) => {
      scrim.remove();
      resolve(value);
    };
    const create = () => answer(field.value.trim() || null);
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') create();
      if (e.key === 'Escape') answer(null);
    });
    scrim = sheet(
      el('header', {}, el('h3', { text: title })),
      el('section', {}, field),
      el('footer', {},
        el('button', { type: 'button', text: 'Cancel', onclick: () => answer(null) }),
        el('span', { class: 'spacer' }),
        el('button', { type: 'button', class: 'primary', text: 'Create', onclick: create })),
    );
    field.focus();
  });
}

const COMMON_LANGUAGES = ['en', 'fr', 'de', 'es', 'it', 'pt', 'nl', 'pl', 'tr', 'ru', 'uk', 'el', 'he', 'ar', 'fa',
  'hi', 'th', 'vi', 'zh-Hans', 'ja', 'ko'];
const MATRIX_LIMIT = 15;
const WEIGHT_LABELS = { light: 'Light', regular: 'Regular', medium: 'Medium', semibold: 'Semibold', bold: 'Bold',
  black: 'Black' };
const capitalise = (word) => WEIGHT_LABELS[word] || word.charAt(0).toUpperCase() + word.slice(1);

const knownLanguage = (code) => state.languages.some((language) => language.code === code);

function languageName(code) {
  const profile = state.languages.find((language) => language.code === code);
  return profile ? profile.name : code;
}

function renderCampaign() {
  const open = isCampaignSection();
  $('campaign').hidden = !open;
  $('list-column').hidden = open;
  $('inspector').hidden = open;
  if (!open || !state.campaign) return;
  const view = state.campaign;
  const pane = $('campaign');
  pane.replaceChildren(
    el('div', { class: 'campaign-title' },
      el('h2', { text: view.campaign.name }),
      el('span', { class: 'settled' }, el('b', { text: String(view.complete) }), ` of ${view.total} settled`)),
    el('p', {
      class: 'lede',
      text:
        'Every square has to work before this ships. A family that covers a language is not the same as a ' +
        'family that has the weights the design asks for in it.',
    }),
    languageChips(view.campaign),
    el('div', { class: 'grid-frame' }, campaignGrid(view)),
  );
  renderProof(pane, view.campaign);
  renderMatrix(pane, view.campaign);
}

function languageChips(campaign) {
  return el('div', { class: 'chips' },
    ...COMMON_LANGUAGES.map((code) => {
      const on = campaign.languages.includes(code);
      return chip(languageName(code), on, () => toggleLanguage(campaign, code, on));
    }));
}

async function toggleLanguage(campaign, code, on) {
  const languages = on ? campaign.languages.filter((c) => c !== code) : [...campaign.languages, code];
  if (!languages.length) return;
  state.campaigns = await shell.invoke('set_campaign_languages', { id: campaign.id, languages });
  await refreshCampaign(campaign.id);
  render();
}

function roleWeights(role) {
  return role.weights.map(capitalise).join(' + ') + (role.needsItalic ? ' + Italic' : '');
}

function campaignGrid(view) {
  const { campaign } = view;
  const head = el('tr', {}, el('th', { text: 'Role' }),
    ...campaign.languages.map((code) => el('th', { text: languageName(code) })));
  const rows = campaign.roles.map((role) =>
    el('tr', {},
      el('td', { class: 'role' }, role.name, el('small', { text: roleWeights(role) })),
      ...campaign.languages.map((code) => el('td', {}, renderCell(view, role, code)))));
  return el('table', { class: 'grid' }, el('thead', {}, head), el('tbody', {}, ...rows));
}

function cellProblems(resolution) {
  const problems = [];
  if (resolution.coverage === 'partial') problems.push('nearly covers this language');
  if (resolution.coverage === 'none') problems.push('cannot set this language');
  for (const slot of resolution.missingWeights) {
    const label = capitalise(slot);
    problems.push(label in resolution.nearestMisses ? `no ${label} in this script` : `no ${label}`);
  }
  if (resolution.needsItalic && !resolution.italicFace) problems.push('no italic');
  return problems;
}

function renderCell(view, role, code) {
  const cell = view.cells.find((c) => c.roleId === role.id && c.language === code);
  const choose = () => pickFamily(view.campaign, role, code, cell ? cell.languageName : languageName(code));
  if (!cell || !cell.resolution.family) {
    return el('button', { type: 'button', class: 'choose', text: 'Choose a family', onclick: choose });
  }
  const problems = cellProblems(cell.resolution);
  return el('div', { class: problems.length ? 'cell bad' : 'cell ok' },
    el('b', { text: cell.resolution.family }),
    el('div', { class: 'problems', text: problems.length ? problems.join(', ') : 'covers it, with every weight' }),
    el('button', { type: 'button', class: 'link', text: 'Change', onclick: choose }));
}

// Families that can set `code`, best level first, then by face count, then by name.
function familyChoices(code) {
  const byFamily = new Map();
  for (const face of state.faces) {
    if (isHidden(face)) continue;
    const level = face.languagesFull.includes(code) ? 2 : face.languagesPartial.includes(code) ? 1 : 0;
    if (!level) continue;
    const entry = byFamily.get(face.family) || { family: face.family, level: 0, count: 0 };
    entry.level = Math.max(entry.level, level);
    entry.count += 1;
    byFamily.set(face.family, entry);
  }
  return [...byFamily.values()].sort(
    (a, b) => b.level - a.level || b.count - a.count || a.family.localeCompare(b.family));
}

async function pickFamily(campaign, role, code, name) {
  const choice = await chooseFrom(`${role.name} in ${name}`, familyChoices(code));
  if (choice === undefined) return;
  state.campaign = await shell.invoke('assign_family', {
    id: campaign.id, roleId: role.id, language: code, family: choice,
  });
  render();
}

// Answers the chosen family, null for "Leave empty", or undefined for "Cancel".
function chooseFrom(title, choices) {
  return new Promise((resolve) => {
    let scrim = null;
    const answer = (value) => {
      scrim.remove();
      resolve(value);
    };
    const lede = choices.length
      ? 'Only families that can set this language are listed.'
      : 'No family in your library can set this language.';
    const entries = choices.map(({ family, level, count }) =>
      el('button', { type: 'button', class: 'choice', onclick: () => answer(family) },
        family,
        el('small', {
          text: `${count} ${count === 1 ? 'face' : 'faces'} · ${level === 2 ? 'covers the language' : 'nearly covers it'}`,
        })));
    scrim = sheet(
      el('header', {}, el('h3', { text: title }), el('p', { class: 'lede', text: lede })),
      el('section', { class: 'choices' }, ...entries),
      el('footer', {},
        el('button', { type: 'button', text: 'Cancel', onclick: () => answer(undefined) }),
        el('span', { class: 'spacer' }),
        el('button', { type: 'button', text: 'Leave empty', onclick: () => answer(null) })),
    );
  });
}

function renderProof(pane, campaign) {
  const roleId = campaign.roles.some((r) => r.id === state.proofRole) ? state.proofRole : campaign.roles[0]?.id;
  const select = el('select', {
    onchange: (e) => {
      state.proofRole = e.target.value;
      render();
    },
  }, ...campaign.roles.map((role) => el('option', { value: role.id, selected: role.id === roleId, text: role.name })));
  const text = el('input', {
    type: 'text',
    value: state.proofText,
    placeholder: 'Your own copy, or leave blank for each language\u2019s own sample',
    oninput: (e) => {
      state.proofText = e.target.value;
    },
    onchange: () => render(),
  });
  const lines = el('div', { class: 'proof-lines' });
  pane.append(el('div', { class: 'proof' },
    el('div', { class: 'proof-head' }, el('h3', { text: 'Proof' }), select, text), lines));
  if (roleId !== undefined) fillProof(lines, campaign, roleId);
}

async function fillProof(box, campaign, roleId) {
  const proof = await shell.invoke('proof_campaign', {
    id: campaign.id, roleId, text: state.proofText ? state.proofText : null,
  });
  const byId = facesById();
  box.replaceChildren(...proof.map((line) => proofLine(line, byId)));
}

function proofLine(line, byId) {
  const sample = el('div', { class: 'sample', dir: line.rtl ? 'rtl' : 'ltr', text: line.sample });
  const face = line.faceId ? byId.get(line.faceId) : null;
  if (face) {
    setInFace(sample, face);
    ensureFont(face);
  }
  let flag = el('div', { class: 'flag', text: 'no family chosen for this language yet' });
  if (line.family && line.missing.length) {
    flag = el('div', { class: 'flag bad', text: `${line.family} cannot render ${line.missing.join(' ')}` });
  } else if (line.family) {
    flag = el('div', { class: 'flag good', text: `${line.family} sets all of it` });
  }
  return el('div', { class: 'proof-line' },
    el('div', { class: 'who' }, el('b', { text: line.languageName }), line.endonym ? el('small', { text: line.endonym }) : ''),
    el('div', { class: 'text' }, sample, flag));
}

const LEVEL_TIPS = { full: 'Covers it', partial: 'Nearly', none: 'No' };

function renderMatrix(pane, campaign) {
  const head = el('tr', {}, el('th', { class: 'fam', text: 'Family' }),
    ...campaign.languages.map((code) => el('th', { text: knownLanguage(code) ? code.toUpperCase() : code })),
    el('th', { text: 'Faces' }));
  const rows = state.matrix.map((row) =>
    el('tr', {}, el('td', { class: 'fam', text: row.family }),
      ...row.levels.map((level) => el('td', {}, el('span', { class: `level-dot ${level}`, title: LEVEL_TIPS[level] }))),
      el('td', { text: String(row.weights) })));
  pane.append(
    el('h3', { class: 'section-head', text: 'Families that carry the whole brief' }),
    el('p', {
      class: 'note',
      text: 'Ranked by how many of these languages a family covers outright, then by how many weights it gives you to work with.',
    }),
    el('div', { class: 'matrix' }, el('table', {}, el('thead', {}, head), el('tbody', {}, ...rows))),
  );
}

// ---- Start ----

function wireControls() {
  FILTERS.forEach(wireFilter);
  document.addEventListener('click', closeMenus);
  $('list').addEventListener('click', onListClick);
  $('search').addEventListener('input', (e) => {
    state.search = e.target.value;
    renderList();
  });
  $('sample').addEventListener('input', (e) => {
    state.sample = e.target.value || ' ';
    renderList();
    renderInspector();
  });
  $('size').addEventListener('input', (e) => {
    state.size = Number(e.target.value);
    $('size-label').textContent = String(state.size);
    $('list').style.setProperty('--preview-size', `${state.size}px`);
  });
  $('add-folder').addEventListener('click', addFolder);
  $('show-hidden').addEventListener('change', (e) => {
    state.showHidden = e.target.checked;
    render();
  });
  if (navigator.userAgent.includes('Windows')) document.body.classList.add('windows');
}

async function start() {
  wireControls();
  shell.onChange(onLibraryChange);
  document.fonts.load(`16px ${cssString(BOX_FAMILY)}`).catch(note);
  state.languages = await shell.invoke('languages');
  state.campaigns = await shell.invoke('campaigns');
  await apply(shell.invoke('snapshot'));
  if (!state.faces.length) {
    $('status-text').textContent = 'Reading fonts…';
    await apply(shell.invoke('rescan'));
  }
}

start();
