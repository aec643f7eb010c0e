// Installing font files and moving them to the trash. "Add fonts…" opens the file picker (GTK's
// in the window) and files dropped anywhere on the page go the same way: their bytes go to the
// back end, which reads each file and copies those that are fonts into the user's font folder
// (archives unpacked there), then lists them. Dropped folders are walked for their files.
import { $ } from './dom.js';
import { apply, shell, state } from './state.js';
import { confirmAction, reasonOf, toast } from './dialogs.js';

// The most bytes of files one call carries: the loopback server takes 64 MiB, and base64 adds
// a third.
const BATCH_BYTES = 44 * 1024 * 1024;

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

function base64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// The files in groups of at most BATCH_BYTES, in their order.
function batches(files) {
  const groups = [];
  let size = Infinity;
  for (const file of files) {
    if (size + file.size > BATCH_BYTES) {
      groups.push([]);
      size = 0;
    }
    groups.at(-1).push(file);
    size += file.size;
  }
  return groups;
}

// "3 fonts installed", what was there already, and each refusal with its reason.
function installSummary(installed, refused) {
  const fresh = installed.filter((file) => !file.already).length;
  const parts = [fresh ? `${plural(fresh, 'font')} installed` : 'No fonts installed'];
  if (fresh < installed.length) parts.push(`${installed.length - fresh} already there`);
  // A long list of refusals is cut short; the log holds each one.
  const refusals = refused.slice(0, 5).map(({ name, reason }) => `${name} ${reason}`);
  if (refused.length > 5) refusals.push(`${refused.length - 5} more (the log names them)`);
  return parts.join(', ') + (refusals.length ? `. Refused: ${refusals.join('; ')}.` : '');
}

// Installs the files into `folder` (a watched folder; by default the user's font folder). Fonts
// that land outside fontconfig's folders stay off, and the toast offers to switch them on.
export async function installFiles(files, folder = null) {
  const tooLarge = files.filter((file) => file.size > BATCH_BYTES);
  const installed = [];
  const refused = tooLarge.map(({ name }) => ({
    name,
    reason: 'is too large to add this way (44 MiB at most): add its folder instead',
  }));
  $('status-text').textContent = `Installing ${plural(files.length, 'file')}…`;
  try {
    for (const batch of batches(files.filter((file) => file.size <= BATCH_BYTES))) {
      const data = await Promise.all(batch.map(base64));
      const names = batch.map((file) => file.webkitRelativePath || file.name);
      const report = await shell.invoke('upload_fonts', { names, data, folder, on: false });
      installed.push(...report.installed);
      refused.push(...report.refused);
      await apply(report.snapshot);
    }
  } catch (error) {
    refused.push({ name: 'the rest', reason: `could not be sent: ${reasonOf(error)}` });
    await apply(null);
  }
  const paths = new Set(installed.map((file) => file.path));
  const off = state.faces.filter((face) => paths.has(face.path) && !face.active && face.activatable);
  const warning = refused.length > 0;
  toast(installSummary(installed, refused), {
    warning,
    seconds: warning || off.length ? 15 : 6,
    action: off.length ? { label: 'Switch on', run: () => switchOn(off) } : null,
  });
}

async function switchOn(faces) {
  const report = await shell.invoke('set_active', { ids: faces.map((face) => face.id), on: true });
  await apply(report.snapshot);
  const failed = report.failures.map(({ path, reason }) => `${path}: ${reason}`);
  const text = `${plural(faces.length - failed.length, 'font')} switched on`;
  toast(failed.length ? `${text}. Not switched: ${failed.join('; ')}.` : text, { warning: failed.length > 0 });
}

// Opens the file picker for fonts to install into the watched folder `folder`.
let pickedFolder = null;
export function addFontsTo(folder) {
  pickedFolder = folder;
  $('font-picker').click();
}

// The files of a dropped folder, or of a file entry inside one.
async function filesOf(entry) {
  if (!entry) return [];
  if (entry.isFile) return [await new Promise((resolve, reject) => entry.file(resolve, reject))];
  const reader = entry.createReader();
  const children = [];
  for (;;) {
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!some.length) break;
    children.push(...some);
  }
  return (await Promise.all(children.map(filesOf))).flat();
}

const carriesFiles = (e) => [...(e.dataTransfer?.types ?? [])].includes('Files');

export function wireInstall() {
  const picker = $('font-picker');
  $('add-fonts').addEventListener('click', () => {
    pickedFolder = null;
    picker.click();
  });
  picker.addEventListener('change', () => {
    const files = [...picker.files];
    picker.value = '';
    if (files.length) installFiles(files, pickedFolder);
  });
  document.addEventListener('dragover', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', async (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    document.body.classList.remove('dropping');
    // Files and folders must be taken before the first wait: the drop's data ends with the
    // event. A dropped folder is walked; a file is taken as it is.
    const dropped = [...e.dataTransfer.items].map((item) => {
      const entry = item.webkitGetAsEntry?.();
      return entry?.isDirectory ? entry : item.getAsFile();
    });
    const files = (await Promise.all(dropped.map((d) => (d instanceof File ? [d] : filesOf(d))))).flat();
    if (files.length) installFiles(files);
  });
}

// Moves the files of `faces` to the trash after a confirmation that names them; a file outside
// the user's own folders stays, with its reason. Undo puts them back.
export async function removeFromDisk(faces) {
  const paths = [...new Set(faces.map((face) => face.path))];
  const confirmed = await confirmAction({
    title: `Move ${plural(paths.length, 'file')} to the trash?`,
    text: `${paths.join('\n')}\n\nUndo, or the file manager's trash, can put them back.`,
    action: 'Move to the trash',
    danger: true,
  });
  if (!confirmed) return;
  try {
    const report = await shell.invoke('remove_from_disk', { ids: faces.map((face) => face.id) });
    if (state.selection && report.trashed.length) state.selection = null;
    await apply(report.snapshot);
    const kept = report.refused.map(({ path, reason }) => `${path} ${reason}`);
    const text = `${plural(report.trashed.length, 'file')} moved to the trash`;
    toast(kept.length ? `${text}. Kept: ${kept.join('; ')}.` : text, {
      warning: kept.length > 0,
      seconds: kept.length ? 15 : state.undoSeconds,
      action: report.trashed.length ? { label: 'Undo', run: () => restore(report.trashed) } : null,
    });
  } catch (error) {
    toast(`Could not move to the trash: ${reasonOf(error)}.`, { warning: true, seconds: 10 });
  }
}

async function restore(paths) {
  try {
    const report = await shell.invoke('restore_from_trash', { paths });
    await apply(report.snapshot);
    const kept = report.refused.map(({ path, reason }) => `${path}: ${reason}`);
    const text = `${plural(report.restored, 'file')} put back`;
    toast(kept.length ? `${text}. Still in the trash: ${kept.join('; ')}.` : text, { warning: kept.length > 0 });
  } catch (error) {
    toast(`Could not put the files back: ${reasonOf(error)}.`, { warning: true, seconds: 10 });
  }
}
