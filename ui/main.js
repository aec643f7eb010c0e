// Kernwell's page: the library browser, the inspector and the campaign view, drawn from the
// back end's snapshots. This module wires the controls and starts the page.
import { $ } from './dom.js';
import { wireRowMenu } from './context_menu.js';
import { toast } from './dialogs.js';
import { isCampaignSection, statusLine } from './faces.js';
import { loadBoxFont, loadFonts } from './fonts.js';
import { closeMenus, renderFilterButtons, wireFilters } from './filters.js';
import { loadList, loadSearch, refreshList, renderList, wireList } from './list.js';
import { currentCounts, renderSidebar } from './sidebar.js';
import { addFolder, rescan, scanning } from './actions.js';
import { wireInstall } from './install.js';
import { inspectorFaces, loadInspector, paragraphSize, renderInspector } from './inspector.js';
import { campaignFaces, loadCampaign, refreshAfterSnapshot, renderCampaign } from './campaign.js';
import { apply, note, setHooks, shell, state } from './state.js';
import { renderConnection, watchConnection } from './connection.js';
import { startAnswers } from './start_calls.js';
import { afterFrame, mark, markAfterFrame, markFirstPreview, reportTimeline } from './timeline.js';

window.addEventListener('error', (e) => note(`error: ${e.message} @ ${e.filename}:${e.lineno}`));
window.addEventListener('unhandledrejection', (e) => note(`rejection: ${e.reason}`));

// The one drawing pass: what the views need is asked for first (while the server can still
// answer), then everything is drawn from the state.
function render() {
  if (state.connection !== 'lost') load();
  renderFilterButtons();
  renderSidebar();
  renderCampaign();
  if (!isCampaignSection(state.section)) {
    renderList();
    renderInspector();
  }
  renderStatus();
  renderConnection();
}

function load() {
  loadSearch();
  loadInspector();
  loadCampaign();
  if (isCampaignSection(state.section)) {
    loadFonts(campaignFaces());
  } else {
    loadList();
    loadFonts(inspectorFaces());
  }
}

// The status bar: the counts once the whole library has arrived, and while the library is not
// saved a warning that stays until a save succeeds.
function renderStatus() {
  $('status-text').textContent = state.complete
    ? statusLine(currentCounts(), state.namesLeftOut, state.watchLimitReached)
    : 'Loading the library…';
  const warning = $('status-warning');
  warning.hidden = !state.saveProblem;
  warning.textContent = state.saveProblem ? `Not saved: could not save the library: ${state.saveProblem}` : '';
  warning.title = warning.textContent;
}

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

// How far a scan has got, whoever started it (this page, another, or the folder watcher):
// files read of those to read while it runs, then the counts again.
function showScan(scan) {
  if (scan.running) $('status-text').textContent = `Reading fonts… ${scan.read} of ${scan.total} files`;
  else renderStatus();
}

// A change made elsewhere (another page, a call, or files changed in a watched folder) is
// redrawn; what a rescan found changed is said once the page shows it.
function onLibraryChange(change) {
  if (change.scan) {
    showScan(change.scan);
    return;
  }
  state.saveProblem = change.saveProblem;
  if (!change.fromElsewhere) {
    renderStatus();
    return;
  }
  refreshFromElsewhere()
    .then(() => change.summary && toast(change.summary))
    .catch(note);
}

function redrawFaces() {
  refreshList();
  loadInspector();
  renderInspector();
}

const isTyping = (node) => node && (node.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(node.tagName));

// Keys that work anywhere: / or Ctrl+F go to the search field, Escape closes the menus, and
// Tab stays inside an open dialog.
function onKey(e) {
  const dialog = [...document.querySelectorAll('.scrim')].at(-1)?.querySelector('.sheet');
  if (dialog) {
    if (e.key === 'Tab') keepFocusIn(dialog, e);
    return;
  }
  if ((e.key === '/' && !isTyping(e.target)) || (e.key === 'f' && (e.ctrlKey || e.metaKey))) {
    e.preventDefault();
    $('search').focus();
    $('search').select();
  } else if (e.key === 'Escape') {
    closeMenus();
  }
}

function keepFocusIn(dialog, e) {
  const focusable = [...dialog.querySelectorAll('button, input, select, textarea, [tabindex="0"]')].filter(
    (node) => !node.disabled && node.offsetParent !== null,
  );
  if (!focusable.length) return;
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  const inside = dialog.contains(document.activeElement);
  if (e.shiftKey && (document.activeElement === first || !inside)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (document.activeElement === last || !inside)) {
    e.preventDefault();
    first.focus();
  }
}

function wireControls() {
  document.addEventListener('keydown', onKey);
  wireFilters();
  wireList();
  wireRowMenu($('list'));
  // A failure goes to the log (a lost connection is shown by the banner instead).
  document.querySelector('#top [data-action="rescan"]').addEventListener('click', () => rescan().catch(note));
  $('search').addEventListener('input', (e) => {
    state.search = e.target.value;
    loadSearch();
    refreshList();
  });
  $('search-characters').addEventListener('click', toggleCharacterSearch);
  $('sample').addEventListener('input', (e) => {
    state.sample = e.target.value || ' ';
    redrawFaces();
  });
  $('size').addEventListener('input', (e) => {
    state.size = Number(e.target.value);
    $('size-label').textContent = String(state.size);
    refreshList();
    for (const paragraph of document.querySelectorAll('#panel .paragraph')) {
      paragraph.style.fontSize = paragraphSize(state.size);
    }
  });
  $('add-folder').addEventListener('click', addFolder);
  wireInstall();
  $('show-hidden').addEventListener('change', (e) => {
    state.showHidden = e.target.checked;
    render();
  });
  // Folders the system could not watch are followed by a rescan whenever the page comes back.
  const rescanIfUnwatched = () => {
    if (state.watchLimitReached && !document.hidden) scanning(shell.invoke('rescan')).catch(note);
  };
  window.addEventListener('focus', rescanIfUnwatched);
  document.addEventListener('visibilitychange', rescanIfUnwatched);
  if (navigator.userAgent.includes('Windows')) document.body.classList.add('windows');
  if (navigator.userAgent.includes('Macintosh')) document.body.classList.add('mac');
}

// The search field looks either for names or for the faces mapping the characters typed.
function toggleCharacterSearch() {
  state.searchCharacters = !state.searchCharacters;
  const button = $('search-characters');
  button.setAttribute('aria-pressed', String(state.searchCharacters));
  button.classList.toggle('on', state.searchCharacters);
  $('search').placeholder = state.searchCharacters
    ? 'Characters, U+20AC or U+0400-04FF'
    : 'Search fonts, foundries, styles';
  $('search').focus();
  loadSearch();
  refreshList();
}

// The start calls went out before this module ran (start_calls.js); the list is drawn once all
// three are in. When the first answer holds only the library's first families, the whole
// snapshot is asked for once they are painted.
async function start() {
  mark('modules');
  setHooks({ render, snapshotTaken: refreshAfterSnapshot });
  watchConnection();
  wireControls();
  shell.onChange(onLibraryChange);
  loadBoxFont();
  const previewed = markFirstPreview($('list'));
  const [first, languages, campaigns] = await startAnswers;
  mark('answered');
  state.languages = languages;
  state.campaigns = campaigns;
  await apply(first.snapshot, first.complete);
  mark('drawn');
  markAfterFrame('listPainted');
  if (!state.complete) {
    await afterFrame();
    if (!state.complete) await apply(shell.invoke('snapshot'));
    mark('complete');
  }
  if (!state.faces.length) await scanning(shell.invoke('rescan'));
  await previewed;
}

reportTimeline(start()).catch(note);
