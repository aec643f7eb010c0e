// Kernwell's page: the library browser, the inspector and the campaign view, drawn from the
// back end's snapshots. This module wires the controls and starts the page.
import { $ } from './dom.js';
import { isCampaignSection, shownFaces, statusLine } from './faces.js';
import { loadBoxFont } from './fonts.js';
import { addFolder, renderFilterButtons, renderList, renderSidebar, wireLibrary } from './library.js';
import { loadInspector, renderInspector } from './inspector.js';
import { loadCampaign, refreshAfterSnapshot, renderCampaign } from './campaign.js';
import { apply, note, setHooks, shell, state } from './state.js';

window.addEventListener('error', (e) => note(`error: ${e.message} @ ${e.filename}:${e.lineno}`));
window.addEventListener('unhandledrejection', (e) => note(`rejection: ${e.reason}`));

// The one drawing pass: what the views need is asked for first, then everything is drawn from
// the state.
function render() {
  loadInspector();
  loadCampaign();
  renderFilterButtons();
  renderSidebar();
  renderCampaign();
  if (!isCampaignSection(state.section)) {
    renderList();
    renderInspector();
  }
  $('status-text').textContent = statusLine(shownFaces(state.faces, state.showHidden));
}

function redrawFaces() {
  renderList();
  loadInspector();
  renderInspector();
}

function wireControls() {
  wireLibrary();
  $('search').addEventListener('input', (e) => {
    state.search = e.target.value;
    renderList();
  });
  $('sample').addEventListener('input', (e) => {
    state.sample = e.target.value || ' ';
    redrawFaces();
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
  setHooks({ render, snapshotTaken: refreshAfterSnapshot });
  wireControls();
  loadBoxFont();
  state.languages = await shell.invoke('languages');
  state.campaigns = await shell.invoke('campaigns');
  await apply(shell.invoke('snapshot'));
  if (!state.faces.length) {
    $('status-text').textContent = 'Reading fonts…';
    await apply(shell.invoke('rescan'));
  }
}

start();
