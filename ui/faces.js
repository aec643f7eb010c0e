// What the page decides about faces, sections, filters, languages and campaign cells: pure
// functions of the records the back end sends, without the DOM (tested under `node --test`).
// Rules the back end owns arrive in the records: `hidden` on each face, `level` on each
// language result, the weight labels with the campaign view.

export const RECENT_SECONDS = 30 * 86400;

export const isHidden = (face) => face.hidden;
export const isLocked = (face) => face.protected;
export const isOn = (face) => face.active || face.protected;
export const canSwitch = (face) => !isLocked(face) && face.activatable;
// Whether a switch over many faces turns them on: unless every one that can be switched is on.
export const turnsOn = (faces) => !faces.filter(canSwitch).every(isOn);
export const locationOf = (face) => (face.system ? 'System' : 'Added');
export const isRecent = (face, now) => face.dateAdded > now - RECENT_SECONDS;
export const nowSeconds = () => Math.floor(Date.now() / 1000);

const SERIF_WORDS = /serif|slab|roman|garamond|times|georgia/i;
const SERIF_FAMILIES = /serif|slab|roman|garamond|times|georgia|didot|bodoni|caslon|baskerville|minion/i;
const isSerif = (face) => SERIF_FAMILIES.test(face.family) && !/sans/i.test(face.family);

export const STYLE_BUCKETS = [
  ['Sans', (face) => !SERIF_WORDS.test(face.family) && !isSerif(face)],
  ['Serif', isSerif],
  ['Monospace', (face) => face.monospaced],
  ['Variable', (face) => face.variable],
  ['Italic', (face) => face.italic],
];

export const SECTIONS = [
  ['all', 'All Fonts'],
  ['active', 'Activated'],
  ['inactive', 'Deactivated'],
  ['recent', 'Recently Added'],
  ['favourite', 'Favourites'],
  ['variable', 'Variable'],
  ['conflicts', 'Needs attention'],
];

export function sectionTitle(section) {
  const entry = SECTIONS.find(([name]) => name === section);
  return entry ? entry[1] : 'Fonts';
}

export const isCampaignSection = (section) => section.startsWith('c:');

// The test a face passes to be listed in `section`.
export function sectionTest(section, now, needsAttention) {
  const attention = new Set(needsAttention);
  const tests = {
    active: isOn,
    inactive: (face) => !isOn(face),
    favourite: (face) => face.favourite,
    variable: (face) => face.variable,
    recent: (face) => isRecent(face, now),
    conflicts: (face) => attention.has(face.id),
  };
  return tests[section] || (() => true);
}

// The lower-cased text that search matches, computed once per face record.
const searchText = new WeakMap();
function haystack(face) {
  let text = searchText.get(face);
  if (text === undefined) {
    text = `${face.family} ${face.style} ${face.format}`.toLowerCase();
    searchText.set(face, text);
  }
  return text;
}

// The faces the list shows for `view`: section, search text (or `only`, the ids a character
// search found) and the three filters, in one pass over the faces; the faces themselves when
// none is left out, so that what is worked out for them is worked out once.
export function visibleFaces(faces, view) {
  const tests = listTests(view);
  const out = tests.length ? faces.filter((face) => tests.every((test) => test(face))) : faces;
  return out.length === faces.length ? faces : out;
}

// The tests a listed face passes, only those that can leave a face out.
function listTests({ section, search, only, filters, showHidden, needsAttention, now }) {
  const tests = [];
  if (!showHidden) tests.push((face) => !isHidden(face));
  if (SECTIONS.some(([name]) => name === section) && section !== 'all') {
    tests.push(sectionTest(section, now, needsAttention));
  }
  if (only) tests.push((face) => only.has(face.id));
  const query = search.trim().toLowerCase();
  if (query) tests.push((face) => haystack(face).includes(query));
  const { script, location, style } = filters;
  if (script.size) tests.push((face) => face.scripts.some((s) => script.has(s)));
  if (location.size) tests.push((face) => location.has(locationOf(face)));
  if (style.size) {
    const buckets = STYLE_BUCKETS.filter(([name]) => style.has(name)).map(([, test]) => test);
    tests.push((face) => buckets.some((test) => test(face)));
  }
  return tests;
}

// What the sidebar and the status line count, in one pass over the faces shown (the hidden
// ones only when asked for): the faces, their families and the faces each section lists.
export function libraryCounts(faces, { showHidden, now, needsAttention }) {
  const tests = SECTIONS.map(([section]) => sectionTest(section, now, needsAttention));
  const counts = tests.map(() => 0);
  const families = new Set();
  let shown = 0;
  for (const face of faces) {
    if (!showHidden && isHidden(face)) continue;
    shown += 1;
    families.add(face.family);
    for (let t = 0; t < tests.length; t += 1) if (tests[t](face)) counts[t] += 1;
  }
  return { faces: shown, families: families.size, sections: new Map(SECTIONS.map(([name], t) => [name, counts[t]])) };
}

// Faces grouped by family, in order of first appearance.
export function groupByFamily(faces) {
  const groups = new Map();
  for (const face of faces) {
    const group = groups.get(face.family);
    if (group) group.push(face);
    else groups.set(face.family, [face]);
  }
  return groups;
}

// The status line, from the library's counts (as libraryCounts gives them): faces, families
// and how many of them are on, and how many font files the scan left out for their names, and
// whether some folders could not be watched.
export function statusLine(counts, namesLeftOut = 0, watchLimitReached = false) {
  const parts = [`${counts.faces} faces`, `${counts.families} families`, `${counts.sections.get('active')} active`];
  if (namesLeftOut) {
    parts.push(
      `${namesLeftOut} ${namesLeftOut === 1 ? 'file' : 'files'} left out: name not valid UTF-8 (see kernwell.log)`,
    );
  }
  if (watchLimitReached)
    parts.push('some folders are not watched (system limit): rescanned when the window is focused');
  return parts.join(' · ');
}

// Several watched folders are all called Fonts, so a folder is named by where it is.
export function folderLabel(path) {
  const parts = path.split(/[/\\]/).filter(Boolean);
  const last = parts.length ? parts[parts.length - 1] : path;
  const parent = parts.length > 1 ? parts[parts.length - 2] : '';
  if (last.toLowerCase() !== 'fonts') return last;
  if (path.startsWith('/System/')) return 'System';
  if (path.startsWith('/Library/')) return 'Computer';
  if (/^c:/i.test(path) || /windows/i.test(parent)) return 'Windows';
  if (parent === 'Library' || (parts.length && /users/i.test(parts[0]))) return 'Your fonts';
  return `${parent}/${last}`;
}

// The folder a file is in, named as the sidebar names folders.
export const folderOf = (path) => folderLabel(path.replace(/[/\\][^/\\]*$/, '') || '/');

const pathParts = (path) => path.split(/[/\\]/).filter(Boolean);

// What tells a face apart from the faces of its family and style in other files (`relatives`
// are the faces of its family), or '' when there are none: its folder as the sidebar names it
// when that alone differs, else the shortest end of its folder's path that no other copy's
// folder ends with (the whole path at most), else, beside a copy in the same folder, its file
// name.
export function copyLabel(face, relatives) {
  const others = relatives
    .filter((other) => other.style === face.style && other.path !== face.path)
    .map((other) => pathParts(other.path).slice(0, -1));
  if (!others.length) return '';
  const parts = pathParts(face.path);
  const folder = parts.slice(0, -1);
  const endOf = (names, k) => names.slice(-k).join('/');
  for (let k = 1; k <= folder.length; k += 1) {
    const whole = k === folder.length;
    const end = endOf(folder, k);
    if (others.some((other) => (whole ? other.join('/') : endOf(other, k)) === end)) continue;
    if (k === 1) return folderOf(face.path);
    return whole ? `/${end}` : end;
  }
  return parts.at(-1);
}

function countInto(counts, key) {
  counts.set(key, (counts.get(key) || 0) + 1);
}

// The options of one filter menu with their face counts (over every face, hidden included).
export function filterOptions(kind, faces) {
  if (kind === 'script') {
    const counts = new Map();
    for (const face of faces) for (const script of face.scripts) countInto(counts, script);
    return [...counts].sort((a, b) => b[1] - a[1]);
  }
  if (kind === 'style') {
    return STYLE_BUCKETS.map(([name, test]) => [name, faces.filter(test).length]).filter(([, n]) => n);
  }
  return ['System', 'Added']
    .map((name) => [name, faces.filter((face) => locationOf(face) === name).length])
    .filter(([, n]) => n);
}

// A filter button's caption: its name, the one value chosen, or its name and how many.
export function filterCaption(name, chosen) {
  if (chosen.size === 1) return [...chosen][0];
  if (chosen.size > 1) return `${name}: ${chosen.size}`;
  return name;
}

// Every script any face lists, in code-unit order.
export function libraryScripts(faces) {
  const scripts = new Set();
  for (const face of faces) for (const script of face.scripts) scripts.add(script);
  return [...scripts].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

// Families that can set `code`, best level first, then by face count, then by name.
export function familyChoices(faces, code) {
  const byFamily = new Map();
  for (const face of faces) {
    if (isHidden(face)) continue;
    const level = face.languagesFull.includes(code) ? 2 : face.languagesPartial.includes(code) ? 1 : 0;
    if (!level) continue;
    const entry = byFamily.get(face.family) || { family: face.family, level: 0, count: 0 };
    entry.level = Math.max(entry.level, level);
    entry.count += 1;
    byFamily.set(face.family, entry);
  }
  return [...byFamily.values()].sort(
    (a, b) => b.level - a.level || b.count - a.count || a.family.localeCompare(b.family),
  );
}

// The languages that have a letter of `sample` among their letters (the sample's other
// characters are left aside): a face covering none of them cannot set any of the sample.
export function languagesSharing(sample, languages) {
  const letters = [...new Set(sample.match(/\p{L}/gu) || [])].map((c) => c.codePointAt(0));
  const out = new Set();
  for (const language of languages) {
    const required = new Set(language.requiredCodepoints);
    if (letters.some((cp) => required.has(cp))) out.add(language.code);
  }
  return out;
}

// What a row previews: the sample, or, for a face that covers languages but none that shares
// a letter with the sample, the sample text of the language it covers best, with that
// language. A sample without letters, or a face that covers no language, keeps the sample.
export function previewOf(face, sample, sharing, languagesByCode) {
  const covered = [...face.languagesFull, ...face.languagesPartial];
  if (!sharing.size || !covered.length || covered.some((code) => sharing.has(code))) {
    return { text: sample, language: null };
  }
  const language = languagesByCode.get(covered[0]);
  return language ? { text: language.sampleText, language } : { text: sample, language: null };
}

// How every view names each level of coverage the back end gives: every character of the
// language, at least 90 % of them, fewer.
export const LEVEL_WORDS = { full: 'Complete', partial: 'Nearly complete', none: 'Incomplete' };

// A coverage report's languages: those the face can use, best first (ties keep the report's
// order), and those it cannot set at all.
export function rateLanguages(results) {
  const rated = results.map((result) => ({
    result,
    ratio: result.required ? result.covered / result.required : 0,
    level: result.level,
    word: LEVEL_WORDS[result.level],
  }));
  rated.sort((a, b) => b.ratio - a.ratio);
  // The back end says which languages the face can set at all (a space alone sets nothing).
  const usable = (r) => r.ratio > 0 && r.result.usable !== false;
  return { usable: rated.filter(usable), unusable: rated.filter((r) => !usable(r)) };
}

const capitalise = (word) => word.charAt(0).toUpperCase() + word.slice(1);
const weightLabel = (slot, labels) => (labels && labels[slot]) || capitalise(slot);

// A role's weights as the grid shows them: "Regular + Bold + Italic".
export function roleWeights(role, labels) {
  return role.weights.map((slot) => weightLabel(slot, labels)).join(' + ') + (role.needsItalic ? ' + Italic' : '');
}

// What an assigned cell still lacks, in words, in the grid's order.
export function cellProblems(resolution, labels) {
  const problems = [];
  if (resolution.coverage !== 'full') {
    problems.push(`${LEVEL_WORDS[resolution.coverage].toLowerCase()} coverage of this language`);
  }
  for (const slot of resolution.missingWeights) {
    const label = weightLabel(slot, labels);
    problems.push(label in resolution.nearestMisses ? `no ${label} in this script` : `no ${label}`);
  }
  if (resolution.needsItalic && !resolution.italicFace) problems.push('no italic');
  return problems;
}

// Running applications, each name once with its process ids; empty for none.
export function restartText(applications) {
  const byName = new Map();
  for (const { name, pid } of applications) byName.set(name, [...(byName.get(name) || []), pid]);
  return [...byName].map(([name, pids]) => `${name} (${pids.join(', ')})`).join(', ');
}

// The status line's words after switching `face` on or off: the first failure's reason, or
// what happened and which running applications must restart to see it.
export function switchReport(face, on, report) {
  if (report.failures.length) return report.failures[0].reason;
  const done = `${face.family} ${face.style} is ${on ? 'on' : 'off'} for applications that start now`;
  const restart = restartText(report.restart);
  return restart ? `${done}; restart ${restart} to see the change` : done;
}

// The ids of the faces of `order` from the one with id `from` to the one with id `to`, either
// way round; only `to` when `from` is not among them.
export function rangeOf(order, from, to) {
  const end = order.findIndex((face) => face.id === to);
  const start = order.findIndex((face) => face.id === from);
  if (end < 0) return [];
  if (start < 0) return [to];
  const [first, last] = start < end ? [start, end] : [end, start];
  return order.slice(first, last + 1).map((face) => face.id);
}

// The faces whose files lie in the folder `path` or below it.
export function facesInFolder(faces, path) {
  const prefix = path.endsWith('/') ? path : `${path}/`;
  return faces.filter((face) => face.path.startsWith(prefix));
}

const fontCount = (n) => `${n} ${n === 1 ? 'font' : 'fonts'}`;

// What switching many faces at once did: how many switched, how many were left as they were
// (installed by the system, or in a format that cannot be switched) and the first refusal.
export function batchSwitchReport(on, { switched, system, unswitchable, report }) {
  const parts = [
    report ? `${fontCount(switched)} switched ${on ? 'on' : 'off'}` : `No font to switch ${on ? 'on' : 'off'}`,
  ];
  if (system)
    parts.push(`${fontCount(system)} installed by the system left as ${system === 1 ? 'it was' : 'they were'}`);
  if (unswitchable) parts.push(`${fontCount(unswitchable)} in a format that cannot be switched left off`);
  const failures = report ? report.failures : [];
  if (failures.length) parts.push(`${fontCount(failures.length)} could not be switched: ${failures[0].reason}`);
  return parts.join('; ');
}

// The running applications a switch's report names, as the end of its message; empty for none.
export function restartNote(report) {
  const restart = report ? restartText(report.restart) : '';
  return restart ? `; restart ${restart} to see the change` : '';
}

// The question before removing a folder whose faces are switched on.
export function folderRemovalQuestion(path, active) {
  const fonts = active === 1 ? '1 font in it is' : `${active} fonts in it are`;
  return {
    title: `Remove ${folderLabel(path)}?`,
    text:
      `${fonts} switched on. Once the folder is removed nothing in Kernwell could switch ` +
      `${active === 1 ? 'it' : 'them'} off, so ${active === 1 ? 'it is' : 'they are'} switched off first.`,
    action: 'Switch off and remove',
  };
}
