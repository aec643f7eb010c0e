// How the inspector's previews set a face: the user's axis values (a slider per axis, the
// named instances as a menu) and the OpenType features switched on, kept per face for the
// session and applied as font-variation-settings and font-feature-settings.
import { chip, cssString, el } from './dom.js';
import { render } from './state.js';

const looks = new Map();

// The face's look: { axes: { tag: value }, features: Set of tags }, made on first use.
function lookOf(face) {
  let look = looks.get(face.id);
  if (!look) {
    look = { axes: {}, features: new Set() };
    looks.set(face.id, look);
  }
  return look;
}

export function variationSettings(face) {
  const look = looks.get(face.id);
  if (!look) return 'normal';
  const parts = Object.entries(look.axes).map(([tag, value]) => `${cssString(tag)} ${value}`);
  return parts.length ? parts.join(', ') : 'normal';
}

export function featureSettings(face) {
  const look = looks.get(face.id);
  if (!look || !look.features.size) return 'normal';
  return [...look.features].map((tag) => `${cssString(tag)} 1`).join(', ');
}

// Sets a preview node in the face's look.
export function inLook(node, face) {
  node.style.fontVariationSettings = variationSettings(face);
  node.style.fontFeatureSettings = featureSettings(face);
  return node;
}

// Restyles the previews already drawn, so a slider being dragged keeps its place.
function restyle(face) {
  for (const node of document.querySelectorAll('#panel [data-look]')) inLook(node, face);
}

const axisValue = (face, axis) => lookOf(face).axes[axis.tag] ?? axis.default;
const shown = (value) => String(Math.round(value * 100) / 100);

// The named instance whose coordinates the sliders hold, or -1.
function currentInstance(face, { axes, instances }) {
  return instances.findIndex((instance) =>
    axes.every((axis, i) => Math.abs(axisValue(face, axis) - instance.coordinates[i]) < 1e-3),
  );
}

function instanceMenu(face, details) {
  const current = currentInstance(face, details);
  const menu = el(
    'select',
    { class: 'instances', 'aria-label': 'Named instance' },
    el('option', { value: '-1', text: 'Custom', disabled: true }),
    ...details.instances.map((instance, i) => el('option', { value: String(i), text: instance.subfamily })),
  );
  menu.value = String(current);
  menu.addEventListener('change', () => {
    const instance = details.instances[Number(menu.value)];
    if (!instance) return;
    const look = lookOf(face);
    details.axes.forEach((axis, i) => (look.axes[axis.tag] = instance.coordinates[i]));
    render();
  });
  return el('label', { class: 'instance' }, el('span', { text: 'Instance' }), menu);
}

function axisSlider(face, details, axis, menu) {
  const value = axisValue(face, axis);
  const output = el('output', { text: shown(value) });
  const slider = el('input', {
    type: 'range',
    min: String(axis.min),
    max: String(axis.max),
    step: axis.max - axis.min >= 10 ? '1' : '0.01',
    value: String(value),
    'data-axis': axis.tag,
    'aria-label': `${axis.name} (${axis.tag})`,
  });
  slider.addEventListener('input', () => {
    lookOf(face).axes[axis.tag] = Number(slider.value);
    output.textContent = shown(Number(slider.value));
    if (menu) menu.querySelector('select').value = String(currentInstance(face, details));
    restyle(face);
  });
  const range = `${shown(axis.min)} – ${shown(axis.max)}, default ${shown(axis.default)}`;
  return el(
    'label',
    { class: 'axis', title: range },
    el('span', { class: 'axis-name', text: `${axis.name} ${axis.tag}` }),
    slider,
    output,
  );
}

function resetButton(face) {
  return el('button', {
    type: 'button',
    class: 'reset',
    text: 'Reset',
    title: 'Back to the default axis values and features',
    onclick: () => {
      looks.delete(face.id);
      render();
    },
  });
}

function featureChips(face, features) {
  const look = lookOf(face);
  return el(
    'div',
    { class: 'chips features' },
    ...features.map((feature) => {
      const on = look.features.has(feature.tag);
      const words = feature.ownName || feature.name || feature.tag;
      const button = chip(words, on, () => {
        if (on) look.features.delete(feature.tag);
        else look.features.add(feature.tag);
        render();
      });
      button.dataset.feature = feature.tag;
      button.title = feature.ownName && feature.name ? `${feature.tag}: ${feature.name}` : feature.tag;
      return button;
    }),
  );
}

// The controls above the previews once `details` (the face_details answer, which carries the
// axes, named instances and features) has arrived: a slider per axis, the instances as a menu,
// a toggle per feature. Nothing for a static face without features.
export function lookControls(face, details) {
  if (!details) return [];
  const parts = [];
  const { axes, instances, features } = details;
  if (axes.length) {
    const menu = instances.length ? instanceMenu(face, details) : null;
    if (menu) parts.push(menu);
    parts.push(...axes.map((axis) => axisSlider(face, details, axis, menu)));
  }
  if (features.length) parts.push(featureChips(face, features));
  if (!parts.length) return [];
  const changed = looks.has(face.id) && (Object.keys(lookOf(face).axes).length || lookOf(face).features.size);
  if (changed) parts.push(resetButton(face));
  return [el('div', { class: 'look', 'aria-label': 'How the previews set this font' }, ...parts)];
}
