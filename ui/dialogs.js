// The page's own small dialogs: a scrim over the window holding a sheet, removed when answered.
import { el } from './dom.js';
import { LEVEL_WORDS } from './faces.js';
import { state } from './state.js';

function sheet(...children) {
  const scrim = el(
    'div',
    { class: 'scrim' },
    el('div', { class: 'sheet', role: 'dialog', 'aria-modal': 'true' }, ...children),
  );
  document.body.append(scrim);
  return scrim;
}

// Shows a sheet made by `build(answer)`; `answer(value)` removes it, gives the focus back to
// where it was, and resolves with the value. Escape answers `dismissed`.
function ask(build, dismissed) {
  return new Promise((resolve) => {
    const previous = document.activeElement;
    let scrim = null;
    const answer = (value) => {
      scrim.remove();
      if (previous && previous.isConnected) previous.focus({ preventScroll: true });
      resolve(value);
    };
    scrim = sheet(...build(answer));
    scrim.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      answer(dismissed);
    });
    (scrim.querySelector('input') || scrim.querySelector('.sheet button')).focus();
  });
}

// Asks for a name, starting from `value`; answers the trimmed text, or null for nothing or Cancel.
export function promptFor(title, placeholder, { value = '', action = 'Create' } = {}) {
  return ask((answer) => {
    const field = el('input', { type: 'text', placeholder, spellcheck: 'false' });
    field.value = value;
    field.addEventListener('focus', () => field.select(), { once: true });
    const create = () => answer(field.value.trim() || null);
    field.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      // The focus goes back to the button that opened the prompt at once: without this, the
      // same key press would press that button and open the prompt again.
      e.preventDefault();
      create();
    });
    return [
      el('header', {}, el('h3', { text: title })),
      el('section', {}, field),
      el(
        'footer',
        {},
        el('button', { type: 'button', text: 'Cancel', onclick: () => answer(null) }),
        el('span', { class: 'spacer' }),
        el('button', { type: 'button', class: 'primary', text: action, onclick: create }),
      ),
    ];
  }, null);
}

// Answers the chosen family, null for "Leave empty", or undefined for "Cancel".
export function chooseFrom(title, choices) {
  return ask((answer) => {
    const lede = choices.length
      ? 'Only families that can set this language are listed.'
      : 'No family in your library can set this language.';
    const entries = choices.map(({ family, level, count }) =>
      el(
        'button',
        { type: 'button', class: 'choice', onclick: () => answer(family) },
        family,
        el('small', {
          text: `${count} ${count === 1 ? 'face' : 'faces'} · ${LEVEL_WORDS[level === 2 ? 'full' : 'partial']}`,
        }),
      ),
    );
    return [
      el('header', {}, el('h3', { text: title }), el('p', { class: 'lede', text: lede })),
      el('section', { class: 'choices' }, ...entries),
      el(
        'footer',
        {},
        el('button', { type: 'button', text: 'Cancel', onclick: () => answer(undefined) }),
        el('span', { class: 'spacer' }),
        el('button', { type: 'button', text: 'Leave empty', onclick: () => answer(null) }),
      ),
    ];
  }, undefined);
}

// A message at the foot of the window for `seconds`, with an optional action button (such as
// Undo) that runs once and closes it. Answers a function that closes it early.
export function toast(text, { warning = false, action = null, seconds = 6 } = {}) {
  let box = document.getElementById('toasts');
  if (!box) {
    box = el('div', { id: 'toasts', role: 'status', 'aria-live': 'polite' });
    document.body.append(box);
  }
  const node = el('div', { class: warning ? 'toast warning' : 'toast' }, el('span', { text }));
  const close = () => node.remove();
  if (action) {
    node.append(
      el('button', {
        type: 'button',
        text: action.label,
        onclick: () => {
          close();
          action.run();
        },
      }),
    );
  }
  box.append(node);
  setTimeout(close, seconds * 1000);
  return close;
}

// The text of a refusal from the back end without the command's prefix ("add_folder: ").
export function reasonOf(error) {
  const text = String(error && error.message ? error.message : error);
  const argument = /argument "[^"]*" (.*)$/s.exec(text);
  return argument ? argument[1] : text.replace(/^\w+: /, '');
}

// Offers to take back a change that is already done: the toast says what was done, and its
// Undo button (or Ctrl+Z) runs `undo`, the reverse, while the back end's time for Undo lasts.
// Answers a function that closes it early.
export function offerUndo(text, undo, { warning = false } = {}) {
  if (!undoKeyWired) {
    document.addEventListener('keydown', pressLatestUndo);
    undoKeyWired = true;
  }
  return toast(text, { warning, seconds: state.undoSeconds, action: { label: 'Undo', run: undo } });
}

let undoKeyWired = false;

// Ctrl+Z (Cmd+Z) presses the latest Undo on offer, unless a field takes the key for its own
// text or a dialog is open.
function pressLatestUndo(e) {
  if (e.key !== 'z' || !(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey) return;
  if (e.target.closest?.('input, textarea, select, [contenteditable]') || document.querySelector('.scrim')) return;
  const undo = [...document.querySelectorAll('#toasts button')].filter((b) => b.textContent === 'Undo').at(-1);
  if (!undo) return;
  e.preventDefault();
  undo.click();
}

// Closes the menu that is open, if one is: one menu is open at a time.
let closeOpenMenu = () => {};

// A small menu of actions beside `anchor` (a button or the item itself), or at the point `at`
// ({x, y}, a secondary click's): arrows, Home and End move through it, Enter runs an action,
// Escape, Tab or a click elsewhere closes it, the focus goes back to the anchor and `onClose`
// runs. An action may be `disabled`.
export function openMenu(anchor, items, { at = null, onClose = null } = {}) {
  closeOpenMenu();
  const box = anchor.getBoundingClientRect();
  const close = () => {
    closeOpenMenu = () => {};
    menu.remove();
    document.removeEventListener('mousedown', outside, true);
    if (anchor.isConnected) anchor.focus({ preventScroll: true });
    onClose?.();
  };
  closeOpenMenu = close;
  const outside = (e) => {
    if (!menu.contains(e.target)) close();
  };
  const menu = el(
    'div',
    { class: 'popup', role: 'menu', oncontextmenu: (e) => e.preventDefault() },
    ...items.map(({ label, run, danger, disabled }) =>
      el('button', {
        type: 'button',
        role: 'menuitem',
        class: danger ? 'danger' : null,
        text: label,
        disabled,
        onclick: () => {
          close();
          run();
        },
      }),
    ),
  );
  menu.addEventListener('keydown', (e) => {
    const buttons = [...menu.querySelectorAll('button:not(:disabled)')];
    const at = buttons.indexOf(document.activeElement);
    const moves = {
      ArrowDown: (at + 1) % buttons.length,
      ArrowUp: (at - 1 + buttons.length) % buttons.length,
      Home: 0,
      End: buttons.length - 1,
    };
    if (e.key === 'Escape' || e.key === 'Tab') close();
    else if (e.key in moves) buttons[moves[e.key]].focus();
    else return;
    e.preventDefault();
    e.stopPropagation();
  });
  document.body.append(menu);
  // The menu is kept inside the window.
  const { x, y } = at || { x: box.left, y: box.bottom + 4 };
  menu.style.left = `${Math.round(Math.max(0, Math.min(x, innerWidth - menu.offsetWidth)))}px`;
  menu.style.top = `${Math.round(Math.max(0, Math.min(y, innerHeight - menu.offsetHeight)))}px`;
  document.addEventListener('mousedown', outside, true);
  menu.querySelector('button:not(:disabled)').focus();
}

// The page's one confirmation: asks before an action, answering true for the action's button
// and false for Cancel or Escape. Cancel, the safe choice, has the focus; the focus goes back to
// where it was. `danger` marks an action that destroys something.
export function confirmAction({ title, text, action, danger = false }) {
  return ask(
    (answer) => [
      el('header', {}, el('h3', { text: title }), el('p', { class: 'lede', text })),
      el(
        'footer',
        {},
        el('button', { type: 'button', text: 'Cancel', onclick: () => answer(false) }),
        el('span', { class: 'spacer' }),
        el('button', {
          type: 'button',
          class: danger ? 'danger' : 'primary',
          text: action,
          onclick: () => answer(true),
        }),
      ),
    ],
    false,
  );
}
