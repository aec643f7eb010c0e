// The faces selected in the list: the inspector's face alone after a plain click, or many picked
// with Ctrl (Cmd) and Shift and Ctrl+A; and the bar that acts on many at once.
import { $, el } from './dom.js';
import { canSwitch, isOn, rangeOf } from './faces.js';
import { render, state } from './state.js';
import { favouriteFaces, switchFaces } from './actions.js';

// The ids of the selected faces. The set picked in the list holds the inspector's face; when
// another view chose that face (a match, a new section), it is selected alone.
export function selectedIds() {
  if (!state.selection) return new Set();
  return state.picked.has(state.selection) ? state.picked : new Set([state.selection]);
}

export function selectOnly(id) {
  state.selection = id;
  state.picked = new Set([id]);
  state.anchor = id;
}

// Ctrl-click: the face joins the selection or leaves it (the inspector then shows another
// selected face, or none).
export function togglePicked(id) {
  const picked = new Set(selectedIds());
  if (picked.delete(id)) {
    state.selection = [...picked].at(-1) ?? null;
  } else {
    picked.add(id);
    state.selection = id;
  }
  state.picked = picked;
  state.anchor = id;
}

// Shift-click and Shift+arrows: the faces from the anchor to `id` in the list's `order`, added
// to the selection with `keep` (Ctrl held too), else instead of it.
export function extendTo(order, id, keep) {
  const range = rangeOf(order, state.anchor ?? state.selection ?? id, id);
  state.picked = new Set(keep ? [...selectedIds(), ...range] : range);
  state.selection = id;
  state.anchor ??= id;
}

export function selectAll(order) {
  if (!order.length) return;
  if (!state.selection) state.selection = order[0].id;
  state.picked = new Set([state.selection, ...order.map((face) => face.id)]);
}

export function clearSelection() {
  state.selection = null;
  state.picked = new Set();
  state.anchor = null;
}

// The bar over the list while more than one listed face is selected: how many, and what can be
// done to them at once.
export function renderSelectionBar(listed) {
  const bar = $('selection-bar');
  const ids = selectedIds();
  const faces = ids.size > 1 ? listed.filter((face) => ids.has(face.id)) : [];
  bar.hidden = faces.length < 2;
  if (bar.hidden) {
    bar.replaceChildren();
    return;
  }
  const switchable = faces.filter(canSwitch);
  const allFavourite = faces.every((face) => face.favourite);
  const button = (text, run, disabled = false) => el('button', { type: 'button', text, onclick: run, disabled });
  bar.replaceChildren(
    el('span', { class: 'selection-count', text: `${faces.length} selected` }),
    button('Switch on', () => switchFaces(faces, true), switchable.every(isOn)),
    button('Switch off', () => switchFaces(faces, false), !switchable.some(isOn)),
    button(allFavourite ? 'Remove from favourites' : 'Add to favourites', () => favouriteFaces(faces, !allFavourite)),
    button('Clear', () => {
      clearSelection();
      render();
    }),
  );
}
