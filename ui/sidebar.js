// The sidebar: the library's sections with their counts, the campaigns and the watched folders.
import { $, el } from './dom.js';
import { SECTIONS, facesInFolder, folderLabel, libraryCounts, nowSeconds } from './faces.js';
import { render, state } from './state.js';
import { campaignEntries, startCampaign } from './campaign.js';
import { openMenu } from './dialogs.js';
import { addFolder, removeFolder, rescan, showInFileManager, switchFaces } from './actions.js';
import { addFontsTo } from './install.js';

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
          { label: 'Switch all on', run: () => switchFaces(facesInFolder(state.faces, path), true) },
          { label: 'Switch all off', run: () => switchFaces(facesInFolder(state.faces, path), false) },
          { label: 'Read again', run: rescan },
          { label: 'Add fonts here…', run: () => addFontsTo(path) },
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
