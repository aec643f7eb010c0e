// Small DOM helpers. Every text that comes from a font file or the file system reaches the DOM
// as text (textContent, attributes), never as markup.

export const $ = (id) => document.getElementById(id);

// Builds an element. `props`: class, text, title, data-* and other attributes, and on<event>
// listeners. Children are nodes or strings (strings become text nodes).
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === null || value === undefined || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  node.append(...children);
  return node;
}

// A quoted CSS string; quotes, backslashes and line breaks are escaped.
export const cssString = (text) =>
  `"${String(text).replace(/["\\\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}"`;

// A bar filled to `fraction` (0 to 1).
export function bar(fraction, className) {
  const fill = el('span', { class: `fill ${className || ''}`.trim() });
  fill.style.width = `${Math.round(fraction * 100)}%`;
  return el('span', { class: 'bar' }, fill);
}

export function chip(text, on, onclick) {
  return el('button', { type: 'button', class: on ? 'chip on' : 'chip', text, 'aria-pressed': String(on), onclick });
}

// Makes `nodes` the children of `parent`, in order, touching only what differs.
export function placeChildren(parent, nodes) {
  const wanted = new Set(nodes);
  if (![...parent.childNodes].some((child) => wanted.has(child))) {
    const fragment = document.createDocumentFragment();
    for (const node of nodes) fragment.append(node);
    parent.replaceChildren(fragment);
    return;
  }
  for (let child = parent.firstChild; child;) {
    const next = child.nextSibling;
    if (!wanted.has(child)) child.remove();
    child = next;
  }
  let cursor = parent.firstChild;
  for (const node of nodes) {
    if (node === cursor) cursor = cursor.nextSibling;
    else parent.insertBefore(node, cursor);
  }
}
