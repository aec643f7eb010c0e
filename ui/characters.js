// The Characters tab: every character the selected face maps, grouped by Unicode block with a
// count each and a jump list of blocks. Blocks are drawn in chunks of cells only as they come
// near the screen, so a face with tens of thousands of characters scrolls smoothly; the view
// is built once per answer and kept across redraws. A picked character shows large with its
// code point and Unicode name.
import { $, el } from './dom.js';
import { setInFace } from './fonts.js';
import { inLook } from './look.js';
import { Loader, render, shell, state } from './state.js';

const CELL_PX = 44; // a cell's width and height with its gap, as app.css draws .char
const CHUNK = 240; // characters a chunk draws at once
const LOAD_MARGIN = '800px';

const sets = new Loader(() => render());
const names = new Loader(() => render());

const setKey = (face) => `${face.id}\n${state.libraryVersion}`;

export const codeLabel = (cp) => `U+${cp.toString(16).toUpperCase().padStart(4, '0')}`;

// Asks for the face's characters, and for the picked character's name.
export function loadCharacters(face) {
  if (!face || state.tab !== 'Characters') {
    sets.reset();
    names.reset();
    return;
  }
  sets.want(setKey(face), () => shell.invoke('characters_of', { id: face.id }));
  if (state.character !== null) {
    const cp = state.character;
    names.want(String(cp), () => shell.invoke('character_name', { codepoint: cp }));
  }
}

let view = null; // { answer, face, root, detail, observer }

export function drawCharacters(face) {
  const key = setKey(face);
  if (sets.key !== key || sets.status === 'loading') return [el('div', { class: 'empty', text: 'Reading the font…' })];
  const answer = sets.for(key);
  if (!answer) return [el('div', { class: 'empty', text: 'Could not read that font.' })];
  if (!answer.count) return [el('div', { class: 'empty', text: 'This font maps no characters.' })];
  if (!view || view.answer !== answer || view.face !== face) view = buildView(face, answer);
  drawDetail(face);
  for (const node of view.root.querySelectorAll('[data-look]')) inLook(node, face);
  return [view.root];
}

function buildView(face, answer) {
  if (view) view.observer.disconnect();
  const observer = new IntersectionObserver(fillChunks, { root: $('inspector'), rootMargin: `${LOAD_MARGIN} 0px` });
  const columns = Math.max(1, Math.floor(($('panel').clientWidth - 40) / CELL_PX));
  const sections = answer.blocks.map((block, i) => blockSection(face, block, i, columns, observer));
  const jump = el(
    'select',
    { class: 'block-jump', 'aria-label': 'Go to a Unicode block' },
    ...answer.blocks.map((block, i) => el('option', { value: String(i), text: `${block.name} (${block.count})` })),
  );
  jump.addEventListener('change', () => sections[Number(jump.value)].scrollIntoView({ block: 'start' }));
  const summary = `${answer.count} characters in ${answer.blocks.length} ${answer.blocks.length === 1 ? 'block' : 'blocks'}`;
  const detail = el('div', { class: 'char-detail' });
  const root = el(
    'div',
    { class: 'characters', onclick: (e) => pick(e.target) },
    el('div', { class: 'char-head' }, el('span', { class: 'char-summary', text: summary }), jump),
    detail,
    ...sections,
  );
  return { answer, face, root, detail, observer };
}

function blockSection(face, block, index, columns, observer) {
  const codepoints = [];
  for (const [first, last] of block.ranges) for (let cp = first; cp <= last; cp += 1) codepoints.push(cp);
  const chunks = [];
  for (let at = 0; at < codepoints.length; at += CHUNK) {
    const part = codepoints.slice(at, at + CHUNK);
    const chunk = el('div', { class: 'char-grid' });
    chunk.style.height = `${Math.ceil(part.length / columns) * CELL_PX}px`;
    chunk.fill = () => fillChunk(chunk, part, face);
    observer.observe(chunk);
    chunks.push(chunk);
  }
  return el(
    'section',
    { class: 'block', 'data-block': String(index) },
    el('h4', {}, el('span', { text: block.name }), el('span', { class: 'count', text: String(block.count) })),
    ...chunks,
  );
}

function fillChunks(entries, observer) {
  for (const entry of entries) {
    if (!entry.isIntersecting) continue;
    observer.unobserve(entry.target);
    entry.target.fill();
  }
}

function fillChunk(chunk, codepoints, face) {
  const cells = codepoints.map((cp) =>
    inLook(
      setInFace(
        el('button', { type: 'button', class: 'char', 'data-cp': String(cp), 'data-look': '', title: codeLabel(cp) }),
        face,
      ),
      face,
    ),
  );
  for (let i = 0; i < cells.length; i += 1) cells[i].textContent = String.fromCodePoint(codepoints[i]);
  chunk.replaceChildren(...cells);
  chunk.style.height = '';
}

function pick(target) {
  const cell = target.closest('.char');
  if (!cell) return;
  state.character = Number(cell.dataset.cp);
  render();
}

function drawDetail(face) {
  const cp = state.character;
  const detail = view.detail;
  const mapped = cp !== null && view.answer.blocks.some((b) => b.ranges.some(([a, z]) => a <= cp && cp <= z));
  if (!mapped) {
    detail.replaceChildren(el('span', { class: 'hint', text: 'Click a character to see its code point and name.' }));
    return;
  }
  for (const cell of view.root.querySelectorAll('.char.on')) cell.classList.remove('on');
  view.root.querySelector(`.char[data-cp="${cp}"]`)?.classList.add('on');
  const name = names.for(String(cp));
  const big = inLook(
    setInFace(el('div', { class: 'char-large', 'data-look': '', text: String.fromCodePoint(cp) }), face),
    face,
  );
  detail.replaceChildren(
    big,
    el(
      'div',
      { class: 'char-facts' },
      el('b', { class: 'char-code', text: codeLabel(cp) }),
      el('span', { class: 'char-name', text: name === undefined ? '…' : name || 'No name' }),
    ),
  );
}
