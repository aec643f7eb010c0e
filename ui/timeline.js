// The start's timeline, written to the log once per page load as "start timeline {...}": when
// the page's modules had run, when the start calls were answered, the list drawn and painted,
// when the first row's preview font had loaded and was painted, and when the whole library had
// arrived (when the first answer held only its first families). Times are
// milliseconds since the page was opened (`origin`, the epoch time of that, ties them to the
// program's own clock).
import { note } from './state.js';

const marks = {};

// Notes the time of `name`, once.
export function mark(name) {
  marks[name] ??= Math.round(performance.now());
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

// Resolves once the next frame has been laid out and painted.
export const afterFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));

// Notes the time of `name` once the next frame has been laid out and painted.
export function markAfterFrame(name) {
  afterFrame().then(() => mark(name));
}

// Resolves when some row under `list` first shows its face's preview (fonts.js marks such a
// row with data-preview-chars).
function firstPreviewShown(list) {
  return new Promise((resolve) => {
    if (list.querySelector('[data-preview-chars]')) return resolve();
    const observer = new MutationObserver(() => {
      if (!list.querySelector('[data-preview-chars]')) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(list, { subtree: true, attributes: true, attributeFilter: ['data-preview-chars'] });
  });
}

// Notes when the first preview is painted: the frame after the one that drew it.
export async function markFirstPreview(list) {
  await firstPreviewShown(list);
  mark('previewLoaded');
  await nextFrame();
  await nextFrame();
  mark('previewPainted');
}

// Logs the timeline once `done` (the start's work) has settled.
export async function reportTimeline(done) {
  await done;
  note(`start timeline ${JSON.stringify({ origin: performance.timeOrigin, ...marks })}`);
}
