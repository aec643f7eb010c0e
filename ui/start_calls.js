// The start's calls, sent as soon as the shell's bridge is there: this module runs before the
// rest of the page has loaded (index.html loads it async), so the back end answers while the
// page's other modules are still being compiled.
import { rowPitch } from './layout.js';
import { shell, state } from './state.js';

// The first snapshot holds the library's first families, as many faces as rows would fill the
// screen, so that a large library's first rows are drawn without waiting for all of it.
const rowsOnScreen = Math.ceil(Math.max(innerHeight, screen.height) / rowPitch(state.size));

export const startAnswers = Promise.all([
  shell.invoke('start_snapshot', { faces: rowsOnScreen }),
  shell.invoke('languages'),
  shell.invoke('campaigns'),
]);
// main.js awaits the answers once it runs; a failure is reported there, not here.
startAnswers.catch(() => {});
