// The start's calls, sent as soon as the shell's bridge is there: this module runs before the
// rest of the page has loaded (index.html loads it async), so the back end answers while the
// page's other modules are still being compiled.
import { shell } from './state.js';

// The snapshot first: the largest answer, parsed while the others are answered.
export const startAnswers = Promise.all([
  shell.invoke('snapshot'),
  shell.invoke('languages'),
  shell.invoke('campaigns'),
]);
// main.js awaits the answers once it runs; a failure is reported there, not here.
startAnswers.catch(() => {});
