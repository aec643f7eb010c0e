// The page's pure logic (ui/faces.js) under node --test: sections, search and filters, folder
// labels, filter menus, family choices, the Languages tab's order and the campaign cells.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SECTIONS,
  batchSwitchReport,
  cellProblems,
  copyLabel,
  facesInFolder,
  familyChoices,
  filterCaption,
  filterOptions,
  folderLabel,
  folderOf,
  folderRemovalQuestion,
  groupByFamily,
  languagesSharing,
  libraryCounts,
  previewOf,
  libraryScripts,
  rangeOf,
  rateLanguages,
  restartNote,
  restartText,
  roleWeights,
  turnsOn,
  sectionTitle,
  statusLine,
  switchReport,
  visibleFaces,
} from '../../../ui/faces.js';

const NOW = 1_800_000_000;
const DAY = 86400;

// A face record as the snapshot sends it, with what a case changes.
const face = (id, family, more = {}) => ({
  id,
  family,
  style: 'Regular',
  format: 'TrueType',
  active: false,
  protected: false,
  favourite: false,
  variable: false,
  italic: false,
  monospaced: false,
  system: false,
  hidden: family.startsWith('.'),
  scripts: ['Latin'],
  languagesFull: [],
  languagesPartial: [],
  dateAdded: NOW - DAY,
  ...more,
});

const FACES = [
  face('a', 'Inter', { active: true, favourite: true }),
  face('b', 'Inter', { style: 'Bold Italic', italic: true, dateAdded: NOW - 31 * DAY }),
  face('c', 'Noto Serif', { protected: true, system: true, scripts: ['Latin', 'Cyrillic'] }),
  face('d', 'Sans Serif Mix', { variable: true, dateAdded: NOW - 29 * DAY }),
  face('e', 'Mono Code', { monospaced: true, format: 'OpenType CFF', scripts: [] }),
  face('f', '.SF Internal', { system: true }),
];

const view = (more = {}) => ({
  section: 'all',
  search: '',
  filters: { script: new Set(), style: new Set(), location: new Set() },
  showHidden: false,
  needsAttention: [],
  now: NOW,
  ...more,
});
const ids = (faces) => faces.map((f) => f.id).join('');

describe('which faces are listed', () => {
  const cases = [
    ['all, hidden left out', {}, 'abcde'],
    ['all with system internals', { showHidden: true }, 'abcdef'],
    ['activated: active or protected', { section: 'active' }, 'ac'],
    ['deactivated', { section: 'inactive' }, 'bde'],
    ['favourites', { section: 'favourite' }, 'a'],
    ['variable', { section: 'variable' }, 'd'],
    ['recent: 29 days in, 31 days out', { section: 'recent' }, 'acde'],
    ['needs attention', { section: 'conflicts', needsAttention: ['b', 'f'] }, 'b'],
    ['a campaign section lists everything', { section: 'c:c1' }, 'abcde'],
    ['search over family, style and format', { search: '  BOLD ' }, 'b'],
    ['search matches the format label', { search: 'cff' }, 'e'],
    ['script filter', { filters: { script: new Set(['Cyrillic']), style: new Set(), location: new Set() } }, 'c'],
    ['location filter', { filters: { script: new Set(), style: new Set(), location: new Set(['Added']) } }, 'abde'],
    ['style: serif', { filters: { script: new Set(), style: new Set(['Serif']), location: new Set() } }, 'c'],
    // A family named both sans and serif is in neither bucket.
    ['style: sans', { filters: { script: new Set(), style: new Set(['Sans']), location: new Set() } }, 'abe'],
    [
      'style: several buckets join',
      { filters: { script: new Set(), style: new Set(['Italic', 'Monospace']), location: new Set() } },
      'be',
    ],
  ];
  for (const [name, change, expected] of cases) {
    test(name, () => assert.equal(ids(visibleFaces(FACES, view(change))), expected));
  }
});

// The sidebar counts each section's faces in one pass over the library: as many as the list
// shows for that section, with or without the system's internal faces.
describe('the counts of the sidebar and the status line', () => {
  for (const showHidden of [false, true]) {
    test(showHidden ? 'with system internals' : 'without system internals', () => {
      const asked = { showHidden, now: NOW, needsAttention: ['b', 'f'] };
      const counts = libraryCounts(FACES, asked);
      for (const [section] of SECTIONS) {
        assert.equal(counts.sections.get(section), visibleFaces(FACES, view({ ...asked, section })).length, section);
      }
      assert.equal(counts.faces, showHidden ? 6 : 5);
      assert.equal(counts.families, showHidden ? 5 : 4);
    });
  }
});

test('section titles, the status line and groups in order of first appearance', () => {
  const counts = (faces) => libraryCounts(faces, { showHidden: false, now: NOW, needsAttention: [] });
  assert.equal(sectionTitle('favourite'), 'Favourites');
  assert.equal(sectionTitle('c:x'), 'Fonts');
  assert.equal(statusLine(counts(FACES.slice(0, 5))), '5 faces · 4 families · 2 active');
  assert.equal(statusLine(counts(FACES)), '5 faces · 4 families · 2 active');
  assert.equal(
    statusLine(counts([]), 1),
    '0 faces · 0 families · 0 active · 1 file left out: name not valid UTF-8 (see kernwell.log)',
  );
  assert.match(statusLine(counts([]), 3), / · 3 files left out: /);
  assert.equal(
    statusLine(counts([]), 0, true),
    '0 faces · 0 families · 0 active · some folders are not watched (system limit): rescanned when the window is focused',
  );
  assert.deepEqual([...groupByFamily([FACES[0], FACES[2], FACES[1]]).keys()], ['Inter', 'Noto Serif']);
});

test('folder labels name a folder by where it is', () => {
  const cases = [
    ['/Users/ann/Library/Fonts', 'Your fonts'],
    ['/Library/Fonts', 'Computer'],
    ['/System/Library/Fonts', 'System'],
    ['/Volumes/Work/Fonts', 'Work/Fonts'],
    ['/Users/ann/Type', 'Type'],
    ['C:\\Windows\\Fonts', 'Windows'],
    ['c:\\fonts', 'Windows'],
    ['/home/ann/.local/share/fonts', 'share/fonts'],
    ['/home/ann/Library/FONTS', 'Your fonts'],
    ['fonts', '/fonts'],
    ['/', '/'],
  ];
  for (const [path, expected] of cases) assert.equal(folderLabel(path), expected, path);
});

test('filter menus count every face, hidden ones too, and leave out empty options', () => {
  assert.deepEqual(filterOptions('script', FACES), [
    ['Latin', 5],
    ['Cyrillic', 1],
  ]);
  assert.deepEqual(filterOptions('location', FACES), [
    ['System', 2],
    ['Added', 4],
  ]);
  assert.deepEqual(
    filterOptions('style', FACES).map(([name]) => name),
    ['Sans', 'Serif', 'Monospace', 'Variable', 'Italic'],
  );
  assert.deepEqual(filterOptions('location', [FACES[0]]), [['Added', 1]]);
  assert.equal(filterCaption('Script', new Set()), 'Script');
  assert.equal(filterCaption('Script', new Set(['Greek'])), 'Greek');
  assert.equal(filterCaption('Script', new Set(['Greek', 'Latin', 'Thai'])), 'Script: 3');
  assert.deepEqual(libraryScripts(FACES), ['Cyrillic', 'Latin']);
});

test('family choices: best level, then more faces, then the name; hidden families never', () => {
  const faces = [
    face('1', 'Beta', { languagesPartial: ['fr'] }),
    face('2', 'Alpha', { languagesFull: ['fr'] }),
    face('3', 'Alpha', { languagesPartial: ['fr'] }),
    face('4', 'Gamma', { languagesFull: ['fr'] }),
    face('5', '.Hidden', { languagesFull: ['fr'] }),
    face('6', 'Other', { languagesFull: ['de'] }),
  ];
  assert.deepEqual(familyChoices(faces, 'fr'), [
    { family: 'Alpha', level: 2, count: 2 },
    { family: 'Gamma', level: 2, count: 1 },
    { family: 'Beta', level: 1, count: 1 },
  ]);
});

test("languages: the usable ones best first with the back end's level, the rest apart", () => {
  const result = (name, covered, required, level) => ({ name, covered, required, level, missing: [] });
  const { usable, unusable } = rateLanguages([
    result('Half', 50, 100, 'none'),
    result('Nearly', 95, 100, 'partial'),
    result('Nothing', 0, 100, 'none'),
    result('Full', 10, 10, 'full'),
    result('Also half', 5, 10, 'none'),
    result('Empty', 0, 0, 'full'),
    { ...result('Only the space', 1, 80, 'none'), usable: false },
  ]);
  assert.deepEqual(
    usable.map((r) => [r.result.name, r.word]),
    [
      ['Full', 'Complete'],
      ['Nearly', 'Nearly complete'],
      ['Half', 'Incomplete'],
      ['Also half', 'Incomplete'],
    ],
  );
  assert.deepEqual(
    unusable.map((r) => r.result.name),
    ['Only the space', 'Nothing', 'Empty'],
  );
});

describe('campaign cells', () => {
  const labels = { regular: 'Regular', bold: 'Bold', semibold: 'Semibold' };
  test("a role's weights in the back end's words", () => {
    assert.equal(roleWeights({ weights: ['regular', 'bold'], needsItalic: true }, labels), 'Regular + Bold + Italic');
  });
  const resolution = (more) => ({
    coverage: 'full',
    missingWeights: [],
    nearestMisses: {},
    needsItalic: false,
    italicFace: null,
    ...more,
  });
  const cases = [
    ['settled', {}, []],
    ['nearly', { coverage: 'partial' }, ['nearly complete coverage of this language']],
    [
      'absent family',
      { coverage: 'none', missingWeights: ['regular', 'bold'] },
      ['incomplete coverage of this language', 'no Regular', 'no Bold'],
    ],
    [
      'a near miss in this script',
      { missingWeights: ['bold'], nearestMisses: { Bold: 'x' } },
      ['no Bold in this script'],
    ],
    ['no italic', { needsItalic: true }, ['no italic']],
    ['italic found', { needsItalic: true, italicFace: 'i' }, []],
  ];
  for (const [name, change, expected] of cases) {
    test(name, () => assert.deepEqual(cellProblems(resolution(change), labels), expected));
  }
});

test('copies in other files are told apart by the shortest end of their folders that differs', () => {
  const faces = [
    face('1', 'Inter', { path: '/home/ann/Fonts/Inter.ttf' }),
    face('2', 'Inter', { path: '/home/ann/Downloads/Inter.ttf' }),
    face('3', 'Inter', { style: 'Bold', path: '/home/ann/Fonts/Inter-Bold.ttf' }),
    face('4', 'Pair', { path: '/x/Pair.ttc' }),
    face('5', 'Pair', { path: '/x/Pair.ttc' }),
    face('6', 'DejaVu', { path: '/usr/share/fonts/truetype/dejavu/DejaVu.ttf' }),
    face('7', 'DejaVu', { path: '/home/ann/old/dejavu/DejaVu.ttf' }),
    face('8', 'DejaVu', { path: '/home/ann/old/dejavu/DejaVu copy.ttf' }),
    face('9', 'Amiri', { path: '/usr/share/fonts/amiri/Amiri.ttf' }),
    face('10', 'Amiri', { path: '/backup/usr/share/fonts/amiri/Amiri.ttf' }),
    face('11', 'Noto', { path: '/usr/share/fonts/Noto.ttf' }),
    face('12', 'Noto', { path: '/home/ann/.local/share/fonts/Noto.ttf' }),
  ];
  const families = groupByFamily(faces);
  const labels = Object.fromEntries(faces.map((f) => [f.id, copyLabel(f, families.get(f.family))]));
  assert.deepEqual(labels, {
    1: 'ann/Fonts',
    2: 'Downloads',
    3: '',
    4: '',
    5: '',
    6: 'truetype/dejavu',
    7: 'DejaVu.ttf',
    8: 'DejaVu copy.ttf',
    9: '/usr/share/fonts/amiri',
    10: '/backup/usr/share/fonts/amiri',
    11: '/usr/share/fonts',
    12: '.local/share/fonts',
  });
  assert.equal(folderOf('/home/ann/Downloads/Inter.ttf'), 'Downloads');
  assert.equal(folderOf('/usr/share/fonts/x.ttf'), 'share/fonts');
});

test('a face that cannot set the sample previews the language it covers best', () => {
  const languages = [
    {
      code: 'en',
      name: 'English',
      sampleText: 'The quick brown fox',
      requiredCodepoints: [...'ABCTabcehiknoqruwx'].map((c) => c.codePointAt(0)),
    },
    {
      code: 'ar',
      name: 'Arabic',
      sampleText: 'نص حكيم',
      requiredCodepoints: [...'نصحكيم'].map((c) => c.codePointAt(0)),
    },
  ];
  const byCode = new Map(languages.map((l) => [l.code, l]));
  const setting = languagesSharing('Back & 0123', languages);
  assert.deepEqual([...setting], ['en']);
  // A sample mixing scripts is shared by each; one without letters by none.
  assert.deepEqual([...languagesSharing('Tنx', languages)], ['en', 'ar']);
  assert.equal(languagesSharing(' 0123 ', languages).size, 0);
  const latin = face('l', 'Latin Face', { languagesFull: ['en'] });
  const arabic = face('a', 'Arabic Face', { languagesFull: ['ar'] });
  const symbols = face('s', 'Symbols', { languagesFull: [], languagesPartial: [] });
  assert.deepEqual(previewOf(latin, 'Back & 0123', setting, byCode), { text: 'Back & 0123', language: null });
  assert.deepEqual(previewOf(arabic, 'Back & 0123', setting, byCode), { text: 'نص حكيم', language: languages[1] });
  // A face that covers no language keeps the sample: a character it lacks is drawn as a box.
  assert.deepEqual(previewOf(symbols, 'Back & 0123', setting, byCode), { text: 'Back & 0123', language: null });
  assert.deepEqual(previewOf(arabic, ' 0123', new Set(), byCode), { text: ' 0123', language: null });
});

describe('what a switch reports', () => {
  const sans = { family: 'Page Sans', style: 'Bold' };
  const apps = [
    { name: 'firefox', pid: 40 },
    { name: 'gedit', pid: 41 },
    { name: 'firefox', pid: 52 },
  ];
  test('applications are named once, with every process id', () => {
    assert.equal(restartText(apps), 'firefox (40, 52), gedit (41)');
    assert.equal(restartText([]), '');
  });
  const cases = [
    [
      'on, nothing to restart',
      true,
      { failures: [], restart: [] },
      'Page Sans Bold is on for applications that start now',
    ],
    [
      'off, with applications to restart',
      false,
      { failures: [], restart: apps.slice(1) },
      'Page Sans Bold is off for applications that start now; restart gedit (41), firefox (52) to see the change',
    ],
    [
      'a refusal wins',
      true,
      { failures: [{ path: '/f', ok: false, reason: 'fontconfig cannot read this font file' }], restart: apps },
      'fontconfig cannot read this font file',
    ],
  ];
  for (const [name, on, report, expected] of cases) {
    test(name, () => assert.equal(switchReport(sans, on, report), expected));
  }
  test('the folder removal question names how many are on', () => {
    const one = folderRemovalQuestion('/home/me/Fonts', 1);
    assert.equal(one.title, 'Remove me/Fonts?', 'the folder as the sidebar names it');
    assert.match(one.text, /^1 font in it is switched on\. .* so it is switched off first\.$/);
    assert.match(folderRemovalQuestion('/home/me/Fonts', 3).text, /^3 fonts in it are switched on\. .*them off/);
    assert.equal(one.action, 'Switch off and remove');
  });
});

describe('many faces at once', () => {
  const order = ['a', 'b', 'c', 'd'].map((id) => face(id, 'F'));
  test('a range runs from the anchor to the face clicked, either way round', () => {
    assert.deepEqual(rangeOf(order, 'b', 'd'), ['b', 'c', 'd']);
    assert.deepEqual(rangeOf(order, 'c', 'a'), ['a', 'b', 'c']);
    assert.deepEqual(rangeOf(order, 'gone', 'c'), ['c'], 'an anchor no longer listed');
    assert.deepEqual(rangeOf(order, 'a', 'gone'), []);
  });
  test("a folder's faces are those below it, not those of a folder that shares its name's start", () => {
    const inside = [
      face('1', 'F', { path: '/home/me/Fonts/a.ttf' }),
      face('2', 'F', { path: '/home/me/Fonts/old/b.otf' }),
      face('3', 'F', { path: '/home/me/Fonts2/c.ttf' }),
    ];
    for (const folder of ['/home/me/Fonts', '/home/me/Fonts/']) {
      assert.deepEqual(
        facesInFolder(inside, folder).map((f) => f.id),
        ['1', '2'],
      );
    }
  });
  const apps = [{ name: 'gedit', pid: 41 }];
  const cases = [
    ['all switched', true, { switched: 36, report: { failures: [], restart: [] } }, '36 fonts switched on'],
    [
      'system faces left alone',
      false,
      { switched: 1, system: 3, report: { failures: [], restart: apps } },
      '1 font switched off; 3 fonts installed by the system left as they were',
    ],
    [
      'nothing to switch, a format that cannot be',
      true,
      { switched: 0, system: 1, unswitchable: 2, report: null },
      'No font to switch on; 1 font installed by the system left as it was; 2 fonts in a format that cannot be switched left off',
    ],
    [
      'a refusal',
      true,
      {
        switched: 2,
        report: { failures: [{ path: '/f', ok: false, reason: 'the file is no longer there' }], restart: [] },
      },
      '2 fonts switched on; 1 font could not be switched: the file is no longer there',
    ],
  ];
  for (const [name, on, counts, expected] of cases) {
    test(name, () => assert.equal(batchSwitchReport(on, counts), expected));
  }
  test('a switch over many turns them on unless every one that can be switched is on', () => {
    const on = face('on', 'F', { active: true, activatable: true });
    const off = face('off', 'F', { activatable: true });
    const system = face('sys', 'F', { protected: true, activatable: true });
    const unswitchable = face('woff', 'F', { activatable: false });
    assert.equal(turnsOn([on, off]), true);
    assert.equal(turnsOn([on, system, unswitchable]), false);
    assert.equal(turnsOn([system]), false, 'nothing to switch on');
  });
  test('the restart note names the applications, or nothing', () => {
    assert.equal(restartNote({ restart: apps }), '; restart gedit (41) to see the change');
    assert.equal(restartNote({ restart: [] }), '');
    assert.equal(restartNote(null), '');
  });
});
