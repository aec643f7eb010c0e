// The page's own small dialogs: a scrim over the window holding a sheet, removed when answered.
import { el } from './dom.js';

function sheet(...children) {
  const scrim = el(
    'div',
    { class: 'scrim' },
    el('div', { class: 'sheet', role: 'dialog', 'aria-modal': 'true' }, ...children),
  );
  document.body.append(scrim);
  return scrim;
}

// Asks for a name; answers the trimmed text, or null for nothing or Cancel.
export function promptFor(title, placeholder) {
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
      el(
        'footer',
        {},
        el('button', { type: 'button', text: 'Cancel', onclick: () => answer(null) }),
        el('span', { class: 'spacer' }),
        el('button', { type: 'button', class: 'primary', text: 'Create', onclick: create }),
      ),
    );
    field.focus();
  });
}

// Answers the chosen family, null for "Leave empty", or undefined for "Cancel".
export function chooseFrom(title, choices) {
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
      el(
        'button',
        { type: 'button', class: 'choice', onclick: () => answer(family) },
        family,
        el('small', {
          text: `${count} ${count === 1 ? 'face' : 'faces'} · ${level === 2 ? 'covers the language' : 'nearly covers it'}`,
        }),
      ),
    );
    scrim = sheet(
      el('header', {}, el('h3', { text: title }), el('p', { class: 'lede', text: lede })),
      el('section', { class: 'choices' }, ...entries),
      el(
        'footer',
        {},
        el('button', { type: 'button', text: 'Cancel', onclick: () => answer(undefined) }),
        el('span', { class: 'spacer' }),
        el('button', { type: 'button', text: 'Leave empty', onclick: () => answer(null) }),
      ),
    );
  });
}

// Asks before an action: answers true for the action's button, false for Cancel or Escape.
export function confirmAction({ title, text, action }) {
  return new Promise((resolve) => {
    let scrim = null;
    const answer = (value) => {
      scrim.remove();
      resolve(value);
    };
    const cancel = el('button', { type: 'button', text: 'Cancel', onclick: () => answer(false) });
    scrim = sheet(
      el('header', {}, el('h3', { text: title }), el('p', { class: 'lede', text })),
      el(
        'footer',
        {},
        cancel,
        el('span', { class: 'spacer' }),
        el('button', { type: 'button', class: 'primary', text: action, onclick: () => answer(true) }),
      ),
    );
    scrim.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') answer(false);
    });
    cancel.focus();
  });
}
