// The campaign view: the grid of roles by languages, the proof and the matrix, the campaign
// items of the sidebar and the actions on campaigns.
import { $, chip, el } from './dom.js';
import { LEVEL_WORDS, cellProblems, familyChoices, isCampaignSection, roleWeights } from './faces.js';
import { loadFonts, setInFace } from './fonts.js';
import { chooseFrom, confirmAction, offerUndo, promptFor, reasonOf, toast } from './dialogs.js';
import { Loader, faceById, render, shell, state } from './state.js';

const COMMON_LANGUAGES = [
  'en',
  'fr',
  'de',
  'es',
  'it',
  'pt',
  'nl',
  'pl',
  'tr',
  'ru',
  'uk',
  'el',
  'he',
  'ar',
  'fa',
  'hi',
  'th',
  'vi',
  'zh-Hans',
  'ja',
  'ko',
];
const MATRIX_LIMIT = 15;

const knownLanguage = (code) => state.languages.some((language) => language.code === code);

function languageName(code) {
  const profile = state.languages.find((language) => language.code === code);
  return profile ? profile.name : code;
}

// ---- Loading ----

// Counts the views stored, so that the proof asks again after each; and the campaign asked for
// last, so that an older answer is dropped.
let viewVersion = 0;
let lastAsked = 0;

function storeView(view) {
  state.campaign = view;
  viewVersion += 1;
}

// Fetches the campaign's view and its matrix (after opening, a language change or a snapshot).
export async function refreshCampaign(id) {
  const asked = ++lastAsked;
  const view = await shell.invoke('campaign_grid', { id });
  const matrix = view
    ? await shell.invoke('coverage_matrix', { languages: view.campaign.languages, limit: MATRIX_LIMIT })
    : [];
  if (asked !== lastAsked) return;
  storeView(view);
  state.matrix = matrix;
}

// After a snapshot the library changed under the open campaign: its view is fetched again.
export async function refreshAfterSnapshot() {
  if (state.campaign) await refreshCampaign(state.campaign.campaign.id);
}

// The proof loads its faces and fills only its own lines when it arrives, so the rest of the
// pane keeps its place.
const proof = new Loader(() => {
  loadFonts(campaignFaces());
  const box = document.querySelector('#campaign .proof-lines');
  if (box && state.campaign) box.replaceChildren(...proofLines(state.campaign.campaign));
});

function proofRoleOf(campaign) {
  return campaign.roles.some((r) => r.id === state.proofRole) ? state.proofRole : campaign.roles[0]?.id;
}

const proofKey = (campaign, roleId) => `${campaign.id}\n${roleId}\n${state.proofText}\n${viewVersion}`;

// Asks for the proof of the open campaign when what it depends on changed.
export function loadCampaign() {
  const view = state.campaign;
  if (!isCampaignSection(state.section) || !view) return proof.reset();
  const roleId = proofRoleOf(view.campaign);
  if (roleId === undefined) return proof.reset();
  const { id } = view.campaign;
  const text = state.proofText ? state.proofText : null;
  proof.want(proofKey(view.campaign, roleId), () => shell.invoke('proof_campaign', { id, roleId, text }));
}

// The faces whose fonts the open campaign's proof shows.
export function campaignFaces() {
  const view = state.campaign;
  const roleId = view && proofRoleOf(view.campaign);
  const answer = roleId === undefined || !view ? undefined : proof.for(proofKey(view.campaign, roleId));
  return (answer || []).map((line) => line.faceId && faceById(line.faceId)).filter(Boolean);
}

// ---- Sidebar items and actions ----

// The sidebar items of the campaigns, as the library's sidebar draws them.
export function campaignEntries() {
  return state.campaigns.map((campaign) => ({
    label: campaign.name,
    count: campaign.languages.length,
    selected: state.section === `c:${campaign.id}`,
    onclick: () => openCampaign(campaign.id),
    actions: [
      { label: 'Open', run: () => openCampaign(campaign.id) },
      { label: 'Rename…', run: () => renameCampaign(campaign) },
      { label: 'Delete…', run: () => deleteCampaign(campaign), danger: true },
    ],
  }));
}

async function openCampaign(id) {
  state.section = `c:${id}`;
  state.selection = null;
  await refreshCampaign(id);
  render();
}

export async function startCampaign() {
  const name = await promptFor('Name this campaign', 'Spring launch');
  if (!name) return;
  state.campaigns = await shell.invoke('create_campaign', { name, languages: ['en', 'fr', 'de'] });
  const created = state.campaigns[state.campaigns.length - 1];
  if (created) await openCampaign(created.id);
}

async function renameCampaign(campaign) {
  const name = await promptFor('Rename this campaign', campaign.name, { value: campaign.name, action: 'Rename' });
  if (!name || name === campaign.name) return;
  state.campaigns = await shell.invoke('rename_campaign', { id: campaign.id, name });
  if (state.section === `c:${campaign.id}`) await refreshCampaign(campaign.id);
  render();
}

// The campaign is deleted when the user confirms; Undo takes it back whole, with its id.
async function deleteCampaign(campaign) {
  const ok = await confirmAction({
    title: 'Delete campaign',
    text: `Delete the campaign "${campaign.name}"?`,
    action: 'Delete',
    danger: true,
  });
  if (!ok) return;
  state.campaigns = await shell.invoke('delete_campaign', { id: campaign.id });
  const wasOpen = state.section === `c:${campaign.id}`;
  if (wasOpen) {
    state.section = 'all';
    state.campaign = null;
    state.matrix = [];
  }
  render();
  offerUndo(`Campaign “${campaign.name}” deleted`, () => restoreCampaign(campaign, wasOpen));
}

async function restoreCampaign(campaign, reopen) {
  try {
    state.campaigns = await shell.invoke('restore_campaign', { campaign });
  } catch (error) {
    toast(`Could not restore “${campaign.name}”: ${reasonOf(error)}.`, { warning: true, seconds: 10 });
    return;
  }
  if (reopen) await openCampaign(campaign.id);
  else render();
}

async function toggleLanguage(campaign, code, on) {
  const languages = on ? campaign.languages.filter((c) => c !== code) : [...campaign.languages, code];
  if (!languages.length) return;
  state.campaigns = await shell.invoke('set_campaign_languages', { id: campaign.id, languages });
  await refreshCampaign(campaign.id);
  render();
}

async function pickFamily(campaign, role, code, name) {
  const choice = await chooseFrom(`${role.name} in ${name}`, familyChoices(state.faces, code));
  if (choice === undefined) return;
  storeView(await shell.invoke('assign_family', { id: campaign.id, roleId: role.id, language: code, family: choice }));
  render();
}

// ---- Drawing ----

export function renderCampaign() {
  const open = isCampaignSection(state.section);
  $('campaign').hidden = !open;
  $('list-column').hidden = open;
  $('inspector').hidden = open;
  if (!open || !state.campaign) return;
  const view = state.campaign;
  const pane = $('campaign');
  const place = placeOf(pane, view.campaign.id);
  pane.replaceChildren(
    el(
      'div',
      { class: 'campaign-title' },
      el('h2', { text: view.campaign.name }),
      el('span', { class: 'settled' }, el('b', { text: String(view.complete) }), ` of ${view.total} settled`),
    ),
    el('p', {
      class: 'lede',
      text:
        'Every square has to work before this ships. A family that covers a language is not the same as a ' +
        'family that has the weights the design asks for in it.',
    }),
    languageChips(view.campaign),
    el('div', { class: 'grid-frame' }, campaignGrid(view)),
    proofBox(view.campaign),
    ...matrixNodes(view.campaign),
  );
  restorePlace(pane, place);
}

// The pane is rebuilt on every draw: its scroll positions and the focused control are carried
// over (by their data-focus names), except that another campaign starts at the top.
let drawnCampaign = null;

function placeOf(pane, id) {
  const same = drawnCampaign === id;
  drawnCampaign = id;
  const focused = pane.contains(document.activeElement) ? document.activeElement.dataset.focus : undefined;
  const frame = pane.querySelector('.grid-frame');
  return same ? { top: pane.scrollTop, left: frame ? frame.scrollLeft : 0, focused } : { top: 0, left: 0 };
}

function restorePlace(pane, { top, left, focused }) {
  pane.querySelector('.grid-frame').scrollLeft = left;
  pane.scrollTop = top;
  if (focused) pane.querySelector(`[data-focus="${CSS.escape(focused)}"]`)?.focus({ preventScroll: true });
}

function languageChips(campaign) {
  return el(
    'div',
    { class: 'chips' },
    ...COMMON_LANGUAGES.map((code) => {
      const on = campaign.languages.includes(code);
      const node = chip(languageName(code), on, () => toggleLanguage(campaign, code, on));
      node.dataset.focus = `chip:${code}`;
      return node;
    }),
  );
}

function campaignGrid(view) {
  const { campaign } = view;
  const head = el(
    'tr',
    {},
    el('th', { text: 'Role' }),
    ...campaign.languages.map((code) => el('th', { text: languageName(code) })),
  );
  const rows = campaign.roles.map((role) =>
    el(
      'tr',
      {},
      el('td', { class: 'role' }, role.name, el('small', { text: roleWeights(role, view.weightLabels) })),
      ...campaign.languages.map((code) => el('td', {}, drawCell(view, role, code))),
    ),
  );
  return el('table', { class: 'grid' }, el('thead', {}, head), el('tbody', {}, ...rows));
}

function drawCell(view, role, code) {
  const cell = view.cells.find((c) => c.roleId === role.id && c.language === code);
  const choose = () => pickFamily(view.campaign, role, code, cell ? cell.languageName : languageName(code));
  const focus = `cell:${role.id}:${code}`;
  if (!cell || !cell.resolution.family) {
    return el('button', {
      type: 'button',
      class: 'choose',
      text: 'Choose a family',
      'data-focus': focus,
      onclick: choose,
    });
  }
  const problems = cellProblems(cell.resolution, view.weightLabels);
  return el(
    'div',
    { class: problems.length ? 'cell bad' : 'cell ok' },
    el('b', { text: cell.resolution.family }),
    el('div', { class: 'problems', text: problems.length ? problems.join(', ') : 'covers it, with every weight' }),
    el('button', { type: 'button', class: 'link', text: 'Change', 'data-focus': focus, onclick: choose }),
  );
}

function proofBox(campaign) {
  const roleId = proofRoleOf(campaign);
  const select = el(
    'select',
    {
      'data-focus': 'proof-role',
      'aria-label': 'Role of the proof',
      onchange: (e) => {
        state.proofRole = e.target.value;
        render();
      },
    },
    ...campaign.roles.map((role) => el('option', { value: role.id, selected: role.id === roleId, text: role.name })),
  );
  const text = el('input', {
    type: 'text',
    'data-focus': 'proof-text',
    'aria-label': 'Proof text',
    value: state.proofText,
    placeholder: 'Your own copy, or leave blank for each language\u2019s own sample',
    oninput: (e) => {
      state.proofText = e.target.value;
    },
    onchange: () => render(),
  });
  const lines = el('div', { class: 'proof-lines' }, ...proofLines(campaign));
  return el(
    'div',
    { class: 'proof' },
    el('div', { class: 'proof-head' }, el('h3', { text: 'Proof' }), select, text),
    lines,
  );
}

// The lines last drawn stay while a newer proof of the same campaign is on its way, so the
// pane keeps its height and its place.
let shownProof = { campaign: null, answer: null };

function proofLines(campaign) {
  const roleId = proofRoleOf(campaign);
  let answer = roleId === undefined ? undefined : proof.for(proofKey(campaign, roleId));
  if (answer) shownProof = { campaign: campaign.id, answer };
  else if (proof.status === 'loading' && shownProof.campaign === campaign.id) answer = shownProof.answer;
  return answer ? answer.map(proofLine) : [];
}

// A line without a sample of its own shows the text the proof was asked for (part of its key).
function proofLine(line) {
  const text = line.sample ?? state.proofText;
  const sample = el('div', { class: 'sample', dir: line.rtl ? 'rtl' : 'ltr', text });
  const face = line.faceId ? faceById(line.faceId) : null;
  if (face) setInFace(sample, face);
  let flag = el('div', { class: 'flag', text: 'no family chosen for this language yet' });
  if (line.family && line.unreadable) {
    flag = el('div', { class: 'flag bad', text: `${line.family} could not be checked: ${line.unreadable}` });
  } else if (line.family && !line.faceId) {
    // The family is chosen, but no face of it in the library can set this line.
    flag = el('div', { class: 'flag bad', text: `${line.family}: no face in your library can set this` });
  } else if (line.family && line.missing.length) {
    flag = el('div', { class: 'flag bad', text: `${line.family} cannot render ${line.missing.join(' ')}` });
  } else if (line.family) {
    flag = el('div', { class: 'flag good', text: `${line.family} sets all of it` });
  }
  return el(
    'div',
    { class: 'proof-line' },
    el(
      'div',
      { class: 'who' },
      el('b', { text: line.languageName }),
      line.endonym ? el('small', { text: line.endonym }) : '',
    ),
    el('div', { class: 'text' }, sample, flag),
  );
}

function matrixNodes(campaign) {
  const head = el(
    'tr',
    {},
    el('th', { class: 'fam', text: 'Family' }),
    ...campaign.languages.map((code) => el('th', { text: knownLanguage(code) ? code.toUpperCase() : code })),
    el('th', { text: 'Faces' }),
  );
  const rows = state.matrix.map((row) =>
    el(
      'tr',
      {},
      el('td', { class: 'fam', text: row.family }),
      ...row.levels.map((level) =>
        el('td', {}, el('span', { class: `level-dot ${level}`, title: LEVEL_WORDS[level] })),
      ),
      el('td', { text: String(row.weights) }),
    ),
  );
  return [
    el('h3', { class: 'section-head', text: 'Families that carry the whole brief' }),
    el('p', {
      class: 'note',
      text: 'Ranked by how many of these languages a family covers outright, then by how many weights it gives you to work with.',
    }),
    el('div', { class: 'matrix' }, el('table', {}, el('thead', {}, head), el('tbody', {}, ...rows))),
  ];
}
