// The inspector: the selected face in six tabs. Languages and Matches come from the back end
// through one Loader each, keyed by what they were asked for; drawing only reads them.
import { $, bar, chip, el, placeChildren } from './dom.js';
import { drawCharacters, loadCharacters } from './characters.js';
import { libraryScripts, locationOf, rateLanguages, restartText } from './faces.js';
import { setInFace } from './fonts.js';
import { inLook, lookControls } from './look.js';
import { revealSelection, setStar } from './list.js';
import { showInFileManager, toggleFavourite } from './actions.js';
import { removeFromDisk } from './install.js';
import { Loader, render, shell, state } from './state.js';

const TABS = ['Waterfall', 'Paragraph', 'Glyphs', 'Characters', 'Languages', 'Matches', 'Info'];
const WATERFALL_SIZES = [12, 14, 16, 18, 20, 24, 28, 32, 36, 42, 48, 60, 72];
const GLYPHS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,;:!?()[]{}&@#$%*+-=/';
const MATCH_LIMIT = 24;

const coverage = new Loader(() => renderInspector());
const matches = new Loader(() => renderInspector());
const activation = new Loader(() => renderInspector());
const details = new Loader(() => renderInspector());

function selectedFace() {
  return state.faces.find((face) => face.id === state.selection) || null;
}

// The faces whose fonts the inspector shows: the selected one.
export function inspectorFaces() {
  const face = selectedFace();
  return face ? [face] : [];
}

const coverageKey = (face) => `${face.id}\n${state.sample}\n${state.libraryVersion}`;
const matchesKey = (face) => `${face.id}\n${state.matchScript}\n${state.libraryVersion}`;
const activationKey = (face) => `${face.id}\n${state.libraryVersion}`;
const detailsKey = activationKey;

// Asks the back end for what the current tab shows; the other tab's pending answer is dropped.
export function loadInspector() {
  const face = selectedFace();
  if (face && state.tab === 'Languages') {
    coverage.want(coverageKey(face), () => shell.invoke('coverage_for', { id: face.id, sample: state.sample }));
  } else {
    coverage.reset();
  }
  if (face && state.tab === 'Matches') {
    const script = state.matchScript;
    matches.want(matchesKey(face), () => shell.invoke('matches_for', { id: face.id, script, limit: MATCH_LIMIT }));
  } else {
    matches.reset();
  }
  if (face && state.tab === 'Info') {
    activation.want(activationKey(face), () => shell.invoke('activation_report', { id: face.id }));
  } else {
    activation.reset();
  }
  // The face's names, licence and features serve the Info tab and the previews' controls.
  if (face) details.want(detailsKey(face), () => shell.invoke('face_details', { id: face.id }));
  else details.reset();
  loadCharacters(face);
}

function refresh() {
  loadInspector();
  renderInspector();
}

export function renderInspector() {
  const face = selectedFace();
  if (!face) {
    headingStar(null);
    $('insp-name').textContent = 'Nothing selected';
    $('insp-sub').textContent = '';
    $('tabs').replaceChildren();
    $('panel').replaceChildren(el('div', { class: 'empty', text: 'Pick a font to look at it closely.' }));
    return;
  }
  $('insp-name').textContent = `${face.family} ${face.style}`;
  headingStar(face);
  const sub = [face.format, `${face.glyphCount} glyphs`, locationOf(face)];
  if (face.variable) sub.push('Variable');
  $('insp-sub').textContent = sub.join(' · ');
  // A redraw (an answer arriving) keeps the keyboard's focus on the tab that had it.
  const focusedTab = $('tabs').contains(document.activeElement) ? document.activeElement.textContent : null;
  $('tabs').replaceChildren(
    ...TABS.map((tab) =>
      el('button', {
        type: 'button',
        class: tab === state.tab ? 'tab on' : 'tab',
        text: tab,
        onclick: () => {
          state.tab = tab;
          refresh();
        },
      }),
    ),
  );
  if (focusedTab) [...$('tabs').children].find((tab) => tab.textContent === focusedTab)?.focus();
  const draw = {
    Waterfall: drawWaterfall,
    Paragraph: drawParagraph,
    Glyphs: drawGlyphs,
    Characters: drawCharacters,
    Languages: drawLanguages,
    Matches: drawMatches,
    Info: drawInfo,
  };
  const previews = ['Waterfall', 'Paragraph', 'Glyphs', 'Characters'].includes(state.tab);
  const controls = previews ? lookControls(face, details.for(detailsKey(face))) : [];
  // Only what differs is replaced, so a kept view (Characters) keeps its place.
  placeChildren($('panel'), [...controls, ...draw[state.tab](face)]);
}

// A preview node set in the face and in the look the user gave it.
const preview = (node, face) => inLook(setInFace(node, face), face);

// The heading's favourite star, beside the name (made once, kept across redraws).
function headingStar(face) {
  let star = document.querySelector('#insp-head > .star');
  if (!star) {
    star = el('button', { type: 'button', class: 'star' });
    star.addEventListener('click', () => {
      const shown = selectedFace();
      if (shown) toggleFavourite(shown);
    });
    $('insp-head').prepend(star);
  }
  star.hidden = !face;
  if (face) setStar(star, face);
}

function drawWaterfall(face) {
  return WATERFALL_SIZES.map((size) => {
    const line = preview(el('div', { class: 'line', 'data-look': '', text: state.sample }), face);
    line.style.fontSize = `${size}px`;
    return el('div', { class: 'waterfall' }, el('span', { class: 'px', text: String(size) }), line);
  });
}

function paragraphText() {
  return (
    'The quick brown fox jumps over the lazy dog. ' +
    `${state.sample} ` +
    'Portez ce vieux whisky au juge blond qui fume. ' +
    'Съешь же ещё этих мягких французских булок, да выпей чаю.'
  );
}

export const paragraphSize = (size) => `${Math.max(14, 0.7 * size)}px`;

function drawParagraph(face) {
  const text = preview(el('p', { class: 'paragraph', 'data-look': '', text: paragraphText() }), face);
  text.style.fontSize = paragraphSize(state.size);
  return [text];
}

function drawGlyphs(face) {
  return [
    el(
      'div',
      { class: 'glyphs' },
      ...[...GLYPHS].map((g) => preview(el('div', { class: 'glyph', 'data-look': '', text: g }), face)),
    ),
  ];
}

const empty = (text) => el('div', { class: 'empty', text });

function drawLanguages(face) {
  const key = coverageKey(face);
  if (coverage.key !== key || coverage.status === 'loading') return [empty('Reading the font…')];
  const report = coverage.for(key);
  if (!report) return [empty('Could not read that font.')];
  const nodes = [];
  if (report.missingFromSample.length) {
    const text = `This font cannot set every character in your example text: ${report.missingFromSample.join(' ')}`;
    nodes.push(el('div', { class: 'sample-warning', text }));
  }
  const { usable, unusable } = rateLanguages(report.results);
  if (!usable.length) nodes.push(empty('This font cannot set any language in the list.'));
  for (const { result, ratio, level, word } of usable) nodes.push(languageRow(result, ratio, level, word));
  if (unusable.length) {
    nodes.push(
      el(
        'div',
        { class: 'cannot-set' },
        el('h4', { text: `Cannot set ${unusable.length} languages` }),
        el('p', { text: unusable.map((r) => r.result.name).join(', ') }),
      ),
    );
  }
  return nodes;
}

function languageRow(result, ratio, level, word) {
  const row = el(
    'div',
    { class: 'lang' },
    el('span', { class: 'name', text: result.name }),
    bar(ratio, level),
    el('span', { class: 'level', text: word }),
  );
  if (level !== 'full' && result.missing.length) {
    row.append(el('div', { class: 'missing', text: `needs ${result.missing.join(' ')}` }));
  }
  return row;
}

function chooseScript(script) {
  state.matchScript = script;
  refresh();
}

function drawMatches(face) {
  const chips = el(
    'div',
    { class: 'chips' },
    chip('Any script', state.matchScript === null, () => chooseScript(null)),
    ...libraryScripts(state.faces).map((s) => chip(s, state.matchScript === s, () => chooseScript(s))),
  );
  const key = matchesKey(face);
  if (matches.key !== key || matches.status === 'loading') return [chips, empty('Measuring the library…')];
  const answer = matches.for(key);
  if (answer === null || answer === undefined)
    return [chips, empty('Could not read that font: its letters cannot be drawn, so it cannot be compared.')];
  if (!answer.length) return [chips, empty('Nothing in your library to compare it with.')];
  return [
    chips,
    el('p', {
      class: 'note',
      text:
        'Ranked by weight, width, proportion and contrast, measured by drawing the letters rather than ' +
        'trusting what the font declares. Scores are relative.',
    }),
    ...answer.map((match) =>
      el(
        'div',
        { class: 'match', 'data-face-id': match.id, onclick: () => selectMatch(match.id) },
        el('span', { class: 'who' }, el('b', { text: match.family }), el('small', { text: match.style })),
        bar(match.score / 100),
        el('span', { class: 'score', text: String(Math.round(match.score)) }),
      ),
    ),
  ];
}

function selectMatch(id) {
  state.selection = id;
  render();
  revealSelection();
}

function drawInfo(face) {
  const reason = state.attentionReasons[face.id];
  const copyNote = state.copyNotes[face.id];
  const rows = [
    ...(reason ? [['Needs attention', reason]] : []),
    ...(copyNote ? [['Copies', copyNote]] : []),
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
    ...detailRows(face),
  ];
  const show = el('button', {
    type: 'button',
    class: 'link show-file',
    text: 'Show in the file manager',
    onclick: () => showInFileManager(face.path),
  });
  // Only files of the user's own folders can go; the back end checks again.
  const trash = face.protected
    ? ''
    : el('button', {
        type: 'button',
        class: 'link danger move-to-trash',
        text: 'Move to the trash…',
        onclick: () => removeFromDisk([face]),
      });
  return [infoTable(rows), show, trash, el('h4', { text: 'Who can use it' }), ...drawActivation(face)];
}

// The font's own names, licence, embedding permissions and features: a row for each it gives,
// once they have been read.
function detailRows(face) {
  const answer = details.for(detailsKey(face));
  if (!answer) return [];
  return [
    ['Version', answer.version],
    ['Designer', answer.designer],
    ['Designer URL', answer.designerUrl],
    ['Manufacturer', answer.manufacturer],
    ['Vendor', answer.vendorId],
    ['Vendor URL', answer.vendorUrl],
    ['Copyright', answer.copyright],
    ['Trademark', answer.trademark],
    ['Description', answer.description],
    ['Licence', answer.licence],
    ['Licence URL', answer.licenceUrl],
    ['Embedding', answer.embedding && [answer.embedding.words, answer.embedding.limits].filter(Boolean).join('. ')],
    ['Features', answer.features.map((f) => f.tag).join(' ')],
  ].filter(([, value]) => value);
}

const infoTable = (rows) =>
  el(
    'table',
    { class: 'info' },
    el('tbody', {}, ...rows.map(([k, v]) => el('tr', {}, el('th', { text: k }), el('td', { text: v })))),
  );

// What the system shows of the face's file, as the back end found it just now.
function drawActivation(face) {
  const key = activationKey(face);
  if (activation.key !== key || activation.status === 'loading') return [empty('Asking the system…')];
  const answer = activation.for(key);
  if (!answer) return [empty('The system could not be asked about this font.')];
  const system = answer.system;
  if (!system.manager) return [empty('This system’s font manager cannot be asked what it shows.')];
  const rows = [
    ['Switched', answer.on ? 'On' : 'Off'],
    [system.manager, system.listed ? `Lists it as ${system.listedAs.join(', ')}` : 'Does not list it'],
  ];
  if (system.entry) rows.push(['Entry', entryText(system.entry)]);
  if (system.pick) rows.push([`${face.family} ${face.style}`, pickText(system.pick)]);
  rows.push(['Sandboxed apps', sandboxText(system.sandbox)]);
  rows.push(['Restart to see changes', restartText(system.restart) || 'No running application']);
  return [infoTable(rows)];
}

function entryText(entry) {
  const parts = [`A ${entry.kind}: ${entry.path}`];
  if (entry.diskBytes) parts.push(`uses ${sizeText(entry.diskBytes)} of disk`);
  if (!entry.current) parts.push('older than the file; the next rescan renews it');
  return parts.join(' · ');
}

const sizeText = (bytes) =>
  bytes < 1024 * 1024 ? `${Math.max(1, Math.round(bytes / 1024))} KB` : `${(bytes / 1024 / 1024).toFixed(1)} MB`;

function pickText(pick) {
  if (pick.isThis) return 'Applications asking for it get this font';
  return `Applications asking for it get ${pick.family} ${pick.style} from ${pick.file}`;
}

function sandboxText(sandbox) {
  const seen = sandbox.sees ? 'See it' : 'Do not see it';
  return sandbox.note ? `${seen}: ${sandbox.note}` : seen;
}
