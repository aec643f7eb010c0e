// The face list's layout (ui/layout.js) under node --test: where headings and rows sit, which
// of them a span of the list touches, and the scroll that brings a row into view.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  HEADING_PX,
  indexAt,
  listLayout,
  rowHeight,
  rowPitch,
  rowTop,
  scrollToShow,
  windowOf,
} from '../../../ui/layout.js';

const PITCH = 60;

// Families of the given sizes, named A, B, C..., their faces numbered through the list.
function layoutOf(sizes, pitch = PITCH) {
  const groups = new Map();
  let n = 0;
  sizes.forEach((size, g) => {
    groups.set(
      String.fromCharCode(65 + g),
      Array.from({ length: size }, () => ({ id: `f${n++}` })),
    );
  });
  return listLayout(groups, pitch);
}

// A window as "group:first-end" strings, for short comparisons.
const spans = (layout, top, bottom) => windowOf(layout, top, bottom).map((s) => `${s.group}:${s.first}-${s.end}`);

describe('row heights follow the preview size', () => {
  for (const [size, height] of [
    [12, 52],
    [26, 53],
    [48, 80],
    [72, 110],
  ]) {
    test(`size ${size}`, () => {
      assert.equal(rowHeight(size), height);
      assert.equal(rowPitch(size), height + 4);
    });
  }
});

test('families follow one another, each a heading and its rows', () => {
  const layout = layoutOf([2, 1, 3]);
  assert.deepEqual(layout.families, ['A', 'B', 'C']);
  assert.deepEqual([...layout.starts], [0, 2, 3, 6]);
  const h = HEADING_PX;
  assert.deepEqual([...layout.tops], [0, h + 2 * PITCH, 2 * h + 3 * PITCH, 3 * h + 6 * PITCH]);
  assert.equal(layout.height, 3 * h + 6 * PITCH);
  assert.deepEqual(
    layout.order.map((face) => face.id),
    ['f0', 'f1', 'f2', 'f3', 'f4', 'f5'],
  );
  const tops = layout.order.map((_, i) => rowTop(layout, i));
  assert.deepEqual(tops, [h, h + PITCH, 2 * h + 2 * PITCH, 3 * h + 3 * PITCH, 3 * h + 4 * PITCH, 3 * h + 5 * PITCH]);
  for (const [i, top] of tops.entries()) {
    assert.equal(indexAt(layout, top), i, `row ${i} at its top`);
    assert.equal(indexAt(layout, top + PITCH - 1), i, `row ${i} at its last pixel`);
  }
  assert.equal(indexAt(layout, 0), 0, "a family's heading belongs to its first row");
  assert.equal(indexAt(layout, layout.height + 500), 6, 'past the end');
});

test('an empty list has no height and draws nothing', () => {
  const layout = layoutOf([]);
  assert.equal(layout.height, 0);
  assert.deepEqual(windowOf(layout, 0, 1000), []);
  assert.equal(indexAt(layout, 100), 0);
});

describe('the window holds what touches the span, and only that', () => {
  const h = HEADING_PX;
  // A: rows 0-9 from h; B: heading at h + 600, rows 10-14 from 2h + 600; C: rows 15-114.
  const layout = layoutOf([10, 5, 100]);
  const cases = [
    ['the top of the list', 0, 200, ['0:0-3']],
    ['one row exactly', h + PITCH, h + 2 * PITCH, ['0:1-2']],
    ['a span crossing a heading', h + 9 * PITCH, 2 * h + 10 * PITCH + 1, ['0:9-10', '1:10-11']],
    ['a heading alone', h + 10 * PITCH + 1, h + 10 * PITCH + h, ['1:10-10']],
    // C's rows start at 3h + 15 rows = 1002 px: 5000 px is in its row 66 (face 81), 5300 in 71.
    ['the middle of a long family', 5000, 5300, ['2:81-87']],
    ['above the top (the margin)', -1000, 100, ['0:0-2']],
    ['below the end', layout.height - 10, layout.height + 1000, ['2:114-115']],
    ['nothing', 300, 300, []],
  ];
  for (const [name, top, bottom, expected] of cases) {
    test(name, () => assert.deepEqual(spans(layout, top, bottom), expected));
  }

  test('a tall span over a large list stays as small as the span', () => {
    const large = layoutOf(Array(12500).fill(4));
    const drawn = windowOf(large, 1_000_000, 1_002_700);
    const rows = drawn.reduce((n, s) => n + s.end - s.first, 0);
    assert.ok(rows >= 2700 / (PITCH + h) && rows <= 2700 / PITCH + 2, `${rows} rows`);
    for (const { first, end } of drawn) {
      for (let i = first; i < end; i += 1) {
        const top = rowTop(large, i);
        assert.ok(top + PITCH > 1_000_000 && top < 1_002_700, `row ${i} at ${top}`);
      }
    }
  });
});

describe('scrolling to a row moves as little as possible', () => {
  const layout = layoutOf([3, 50]);
  const h = HEADING_PX;
  const view = 300;
  const cases = [
    ['a row in view stays', 1, 0, 0],
    ['a row below comes up to the bottom', 20, 0, rowTop(layout, 20) + PITCH - view],
    ['a row above goes to the top', 10, 2000, rowTop(layout, 10)],
    ["a family's first row brings its heading", 3, 1000, h + 3 * PITCH],
    ['the first row of the list shows the list from its top', 0, 500, 0],
  ];
  for (const [name, i, scrollTop, expected] of cases) {
    test(name, () => assert.equal(scrollToShow(layout, i, scrollTop, view), expected));
  }
});
