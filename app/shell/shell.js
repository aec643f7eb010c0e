// The shell's side of the page. It runs before the page's modules and defines
// window.__KERNWELL__, the one object through which the page calls commands, names fonts and
// asks for a folder, over whichever transport served it: the window's message bridge or
// loopback HTTP.
'use strict';
(() => {
  // A font URL carries the stamp of the face's file (`v`), when it is given, so that a file
  // replaced in place is fetched again rather than taken from the cache.
  const versionOf = (stamp, before, after = '') => (stamp ? before + 'v=' + encodeURIComponent(stamp) + after : '');

  // The window serves the page from its own scheme and answers through a script message
  // handler; commands answer JSON text, parsed here.
  const windowShell = () => {
    const post = (message) => window.webkit.messageHandlers.kernwell.postMessage(message);
    return {
      transport: 'window',
      invoke: async (name, args) =>
        JSON.parse(await post({ kind: 'invoke', name: String(name), args: JSON.stringify(args ?? {}) })),
      convertFileSrc: (id, stamp) => 'kwfont://face/' + encodeURIComponent(id) + versionOf(stamp, '?'),
      previewSrc: (id, text, stamp) =>
        'kwfont://preview/' + encodeURIComponent(id) + '?text=' + encodeURIComponent(text) + versionOf(stamp, '&'),
      // The window tells the page of every change of the library with this event.
      onChange: (listener) => window.addEventListener('kernwell-change', (e) => listener(e.detail)),
      // The bridge lasts as long as the page: the window and its back end end together.
      onLost: () => {},
      dialog: {
        open: async (options = {}) => (await post({ kind: 'open', title: String(options.title ?? '') })) ?? null,
      },
    };
  };

  // The launch token arrives in the URL fragment, which never reaches the server or a log; it
  // moves to this tab's session storage so that a reload keeps working.
  const takeToken = () => {
    const match = /^#token=([0-9a-f]+)$/.exec(location.hash);
    if (match) {
      sessionStorage.setItem('kernwell-token', match[1]);
      history.replaceState(null, '', location.pathname + location.search);
    }
    return sessionStorage.getItem('kernwell-token') ?? '';
  };

  const element = (tag, props = {}, ...children) => {
    const node = Object.assign(document.createElement(tag), props);
    node.append(...children);
    return node;
  };

  // The browser has no folder picker that answers a path, so the user types or pastes one.
  const askForFolder = (title) =>
    new Promise((resolve) => {
      const field = element('input', { type: 'text', spellcheck: false, autocomplete: 'off' });
      field.placeholder = '/home/you/Fonts';
      field.setAttribute('aria-label', 'Folder path');
      const scrim = element('div', { className: 'scrim' });
      const answer = (value) => {
        scrim.remove();
        resolve(value || null);
      };
      const cancel = element('button', { type: 'button', textContent: 'Cancel' });
      const choose = element('button', { type: 'button', className: 'primary', textContent: 'Add' });
      cancel.addEventListener('click', () => answer(null));
      choose.addEventListener('click', () => answer(field.value.trim()));
      field.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') answer(field.value.trim());
        if (e.key === 'Escape') answer(null);
      });
      const sheet = element(
        'div',
        { className: 'sheet' },
        element(
          'header',
          {},
          element('h2', { textContent: title || 'Add folder' }),
          element('p', { className: 'lede', textContent: 'Type or paste the path of a folder on this computer.' }),
        ),
        element('section', {}, field),
        element('footer', {}, cancel, element('span', { className: 'spacer' }), choose),
      );
      sheet.setAttribute('role', 'dialog');
      sheet.setAttribute('aria-modal', 'true');
      scrim.append(sheet);
      document.body.append(scrim);
      field.focus();
    });

  // Loopback HTTP: commands are POSTs carrying the token in a header; fonts carry it in the
  // query, since a font load cannot send headers.
  // Each page load names itself, so that the change events can say which changes came from
  // elsewhere (a terminal, another tab) and which from this page.
  // The connection is lost for good when a command cannot reach the server or the server
  // refuses the token (it was started again, with a new one); requests cut short because the
  // page itself is going away do not count.
  const httpShell = () => {
    const token = takeToken();
    const client = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join(
      '',
    );
    const lostListeners = [];
    let lost = false;
    let leaving = false;
    window.addEventListener('pagehide', () => (leaving = true));
    window.addEventListener('pageshow', () => (leaving = false)); // back from the page cache
    const lose = () => {
      if (lost || leaving) return;
      lost = true;
      for (const listener of lostListeners) listener();
    };
    const invoke = async (name, args) => {
      let response;
      try {
        response = await fetch('/invoke/' + encodeURIComponent(name), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Kernwell-Token': token, 'X-Kernwell-Client': client },
          body: JSON.stringify(args ?? {}),
        });
      } catch (error) {
        lose();
        throw error;
      }
      if (response.status === 401 || response.status === 403) lose();
      if (!response.ok) throw new Error(await response.text());
      return response.json();
    };
    return {
      transport: 'http',
      invoke,
      convertFileSrc: (id, stamp) =>
        '/kwfont/' + encodeURIComponent(id) + '?' + versionOf(stamp, '', '&') + 't=' + token,
      previewSrc: (id, text, stamp) =>
        '/kwfont/preview/' +
        encodeURIComponent(id) +
        '?text=' +
        encodeURIComponent(text) +
        versionOf(stamp, '&') +
        '&t=' +
        token,
      // Server-sent events, one per change of the library; the browser reconnects by itself.
      // A failed stream does not say whether the server is gone or was only interrupted, so a
      // command that answers at once asks.
      onChange: (listener) => {
        const events = new EventSource('/events?t=' + token + '&client=' + client);
        events.addEventListener('message', (e) => listener(JSON.parse(e.data)));
        events.addEventListener('error', () => invoke('scan_progress').catch(() => {}));
      },
      // `listener` is called once, when the connection is lost (at once if it already is).
      onLost: (listener) => {
        lostListeners.push(listener);
        if (lost) listener();
      },
      dialog: {
        open: async (options = {}) => askForFolder(String(options.title ?? '')),
      },
    };
  };

  const shell = location.protocol === 'kernwell:' ? windowShell() : httpShell();
  Object.freeze(shell.dialog);
  Object.defineProperty(window, '__KERNWELL__', { value: Object.freeze(shell), enumerable: true });
})();
