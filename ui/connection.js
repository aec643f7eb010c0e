// Whether the page still reaches Kernwell. A server that stopped, or one started again with a
// new token, ends this page's connection for good: the page says so over everything and takes
// no more actions, rather than leaving each view to fail its own way.
import { render, shell, state } from './state.js';

const STOPPED_TEXT = 'Kernwell has stopped. Start it again, then reload.';

// The shell says when the connection is lost (the window's bridge lasts as long as the page).
export function watchConnection() {
  shell.onLost(() => {
    if (state.connection === 'lost') return;
    state.connection = 'lost';
    render();
  });
}

// The banner, and everything else out of reach of the pointer and the keyboard, once lost.
export function renderConnection() {
  const lost = state.connection === 'lost';
  let banner = document.getElementById('connection-lost');
  if (!banner && !lost) return;
  if (!banner) {
    banner = Object.assign(document.createElement('div'), { id: 'connection-lost' });
    banner.setAttribute('role', 'alert');
    document.body.append(banner);
  }
  banner.hidden = !lost;
  banner.textContent = lost ? STOPPED_TEXT : '';
  for (const node of document.body.children) {
    if (node !== banner) node.inert = lost;
  }
}
