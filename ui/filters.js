// The filter menus of the top band: script, style and location, each a menu of checkboxes with
// the number of faces for each option.
import { $, el } from './dom.js';
import { filterCaption, filterOptions } from './faces.js';
import { render, state } from './state.js';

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

// Wires the filter buttons; a click elsewhere closes their menus.
export function wireFilters() {
  FILTERS.forEach(wireFilter);
  document.addEventListener('click', closeMenus);
}
