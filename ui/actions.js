// The actions on faces and folders: switching, favourites, scans, adding and removing folders,
// showing files in the file manager.
import { $ } from './dom.js';
import {
  batchSwitchReport,
  canSwitch,
  folderLabel,
  folderRemovalQuestion,
  isLocked,
  isOn,
  restartNote,
  switchReport,
} from './faces.js';
import { apply, faceById, render, shell, state } from './state.js';
import { confirmAction, offerUndo, reasonOf, toast } from './dialogs.js';
export async function toggleFavourite(face) {
  await apply(shell.invoke('set_favourite', { ids: [face.id], favourite: !face.favourite }));
}

export async function toggleActive(face) {
  const on = !face.active;
  const report = await shell.invoke('set_active', { ids: [face.id], on });
  if (report) $('status-right').textContent = switchReport(face, on, report);
  await apply(report && report.snapshot);
}

// Closes the message of the last batch switch: only the last batch offers Undo, since an older
// one's faces may have been switched again since.
let lastBatch = () => {};

// Switches many faces on or off in one call (a selection, a family, a folder). Faces installed
// by the system and formats that cannot be switched are left as they were, and the message
// says how many. Undo switches back, in one call, the faces this switch changed.
export async function switchFaces(faces, on) {
  const movable = faces.filter(canSwitch);
  const ids = movable.filter((face) => isOn(face) !== on).map((face) => face.id);
  const counts = {
    system: faces.filter(isLocked).length,
    unswitchable: faces.filter((face) => !isLocked(face) && !face.activatable).length,
  };
  const report = ids.length ? await shell.invoke('set_active', { ids, on }) : null;
  await apply(report && report.snapshot);
  const switched = ids.filter((id) => faceById(id) && isOn(faceById(id)) === on);
  const text = batchSwitchReport(on, { switched: switched.length, ...counts, report });
  $('status-right').textContent = text + restartNote(report);
  lastBatch();
  const warning = Boolean(report && report.failures.length);
  lastBatch = switched.length
    ? offerUndo(text, () => switchBack(switched, !on), { warning })
    : toast(text, { warning, seconds: state.undoSeconds });
}

async function switchBack(ids, on) {
  const report = await shell.invoke('set_active', { ids, on });
  const text = batchSwitchReport(on, { switched: ids.length - report.failures.length, report });
  $('status-right').textContent = text + restartNote(report);
  await apply(report.snapshot);
}

export async function favouriteFaces(faces, favourite) {
  await apply(shell.invoke('set_favourite', { ids: faces.map((face) => face.id), favourite }));
}

// Waits for a command that scans, then takes in its snapshot and says what changed. While it
// runs, the change feed brings how many files have been read of those found (main.js shows it).
export async function scanning(pending) {
  const button = document.querySelector('#top [data-action="rescan"]');
  const before = new Set(state.faces.map((face) => face.id));
  $('status-text').textContent = 'Reading fonts…';
  button.disabled = true;
  try {
    await apply(pending);
  } finally {
    button.disabled = false;
  }
  const now = new Set(state.faces.map((face) => face.id));
  const added = [...now].filter((id) => !before.has(id)).length;
  const removed = [...before].filter((id) => !now.has(id)).length;
  return { added, removed };
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

export async function rescan() {
  const { added, removed } = await scanning(shell.invoke('rescan'));
  toast(added || removed ? `${plural(added, 'font')} added, ${removed} removed` : 'No fonts added or removed');
}

// A folder whose faces are switched on is removed only after they are switched off (the back
// end refuses otherwise, since nothing could switch them off afterwards). The removal is done
// when the user asks; Undo adds the folder again with its favourites and switched-on fonts.
export async function removeFolder(path) {
  const summary = await shell.invoke('folder_summary', { path });
  if (summary.active > 0) {
    if (!(await confirmAction(folderRemovalQuestion(path, summary.active)))) return;
    const report = await shell.invoke('set_active', { ids: summary.activeIds, on: false });
    await apply(report.snapshot);
    if (report.failures.length) {
      $('status-right').textContent = `${folderLabel(path)} stays: ${report.failures[0].reason}`;
      return;
    }
  }
  try {
    await scanning(shell.invoke('remove_folder', { path }));
  } catch (error) {
    render();
    toast(`Could not remove “${folderLabel(path)}”: ${reasonOf(error)}.`, { warning: true, seconds: 10 });
    return;
  }
  offerUndo(`${folderLabel(path)} removed from the library`, () => restoreFolder(path, summary));
}

// Adds a removed folder again, then marks its favourites and switches its fonts on again, as
// the summary taken before its removal named them.
async function restoreFolder(path, { favouriteIds, activeIds }) {
  try {
    await scanning(shell.invoke('add_folder', { path }));
    if (favouriteIds.length) await apply(shell.invoke('set_favourite', { ids: favouriteIds, favourite: true }));
    if (!activeIds.length) return;
    const report = await shell.invoke('set_active', { ids: activeIds, on: true });
    await apply(report.snapshot);
    if (report.failures.length) {
      const off = plural(report.failures.length, 'font');
      $('status-right').textContent = `${folderLabel(path)} is back, ${off} still off: ${report.failures[0].reason}`;
    }
  } catch (error) {
    render();
    toast(`Could not add “${folderLabel(path)}” again: ${reasonOf(error)}.`, { warning: true, seconds: 10 });
  }
}

// Opens a folder of the library, or the folder of a face's file, in the user's file manager.
export async function showInFileManager(path) {
  try {
    await shell.invoke('show_in_file_manager', { path });
  } catch (error) {
    toast(`Could not show “${folderLabel(path)}”: ${reasonOf(error)}.`, { warning: true, seconds: 10 });
  }
}

export async function addFolder() {
  let path;
  try {
    path = await shell.dialog.open({ directory: true, multiple: false, title: 'Add a folder of fonts' });
  } catch (err) {
    // A folder the library cannot keep (its name is not valid UTF-8): the picker says why.
    $('status-right').textContent = err && err.message ? err.message : String(err);
    return;
  }
  if (!path) return;
  try {
    const { added } = await scanning(shell.invoke('add_folder', { path }));
    toast(`${plural(added, 'font')} added from ${folderLabel(path)}`);
  } catch (error) {
    render();
    toast(`Could not add “${path}”: ${reasonOf(error)}.`, { warning: true, seconds: 10 });
  }
}

// Wires the top band's filters and the list's clicks.
