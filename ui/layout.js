// Where each family heading and face row of the list sits, as numbers: the list draws only
// the rows near its visible area and stands for the rest with its total height. Pure
// arithmetic over the listed faces, without the DOM (tested under `node --test`).

// The heights the list's CSS gives a family heading and a row at a preview size (px). A row
// is as tall as its preview line (line-height 1.25, padding and border 20 px), 52 px at least;
// rows are 4 px apart.
export const HEADING_PX = 34;
const ROW_GAP_PX = 4;
export const rowHeight = (size) => Math.max(52, Math.ceil(size * 1.25) + 20);
export const rowPitch = (size) => rowHeight(size) + ROW_GAP_PX;

// The list's layout: `groups` (family -> faces, in listed order, as groupByFamily gives
// them) laid out one after the other, each a heading then its rows, `pitch` px per row.
// `order` holds every listed face in the order drawn; group g's faces start at order index
// starts[g] and its heading at tops[g] px.
export function listLayout(groups, pitch) {
  const families = [...groups.keys()];
  const starts = new Int32Array(families.length + 1);
  const tops = new Float64Array(families.length + 1);
  const order = [];
  families.forEach((family, g) => {
    const members = groups.get(family);
    for (const face of members) order.push(face);
    starts[g + 1] = starts[g] + members.length;
    tops[g + 1] = tops[g] + HEADING_PX + members.length * pitch;
  });
  return { families, starts, tops, order, pitch, height: tops[families.length] };
}

// The last group whose entry in `bounds` (the groups' starts or tops) is at most `value`, by a
// binary search (the first group for values before every bound).
function lastGroupFrom(layout, bounds, value) {
  let lo = 0;
  let hi = layout.families.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (bounds[mid] <= value) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The group holding order index `i`.
const groupOfIndex = (layout, i) => lastGroupFrom(layout, layout.starts, i);

// The group whose span holds the offset `y` px (the last group for offsets past the end).
const groupAt = (layout, y) => lastGroupFrom(layout, layout.tops, y);

// The top of the row of order index `i`, from the list's top (px).
export function rowTop(layout, i) {
  const g = groupOfIndex(layout, i);
  return layout.tops[g] + HEADING_PX + (i - layout.starts[g]) * layout.pitch;
}

// The order index of the row at offset `y` px or the first row after it (order.length past
// the last row).
export function indexAt(layout, y) {
  if (!layout.order.length) return 0;
  const g = groupAt(layout, y);
  const intoRows = y - layout.tops[g] - HEADING_PX;
  const members = layout.starts[g + 1] - layout.starts[g];
  if (intoRows <= 0) return layout.starts[g];
  const k = Math.floor(intoRows / layout.pitch);
  return k < members ? layout.starts[g] + k : layout.starts[g + 1];
}

// What is drawn for the span from `top` to `bottom` px: each group touching it, with the order
// indices [first, end) of its rows that touch it. A group is listed even when only its heading
// touches the span (with an empty range of rows).
export function windowOf(layout, top, bottom) {
  const out = [];
  if (!layout.families.length || bottom <= top) return out;
  const from = Math.max(0, top);
  for (let g = groupAt(layout, from); g < layout.families.length && layout.tops[g] < bottom; g += 1) {
    const rowsTop = layout.tops[g] + HEADING_PX;
    const members = layout.starts[g + 1] - layout.starts[g];
    const first = Math.min(members, Math.max(0, Math.floor((from - rowsTop) / layout.pitch)));
    const end = Math.min(members, Math.max(0, Math.ceil((bottom - rowsTop) / layout.pitch)));
    out.push({ group: g, first: layout.starts[g] + first, end: layout.starts[g] + Math.max(first, end) });
  }
  return out;
}

// The scroll offset that brings the row of order index `i` into a view `height` px tall now
// scrolled to `scrollTop`, moving as little as possible.
// The first row of a family brings its heading along.
export function scrollToShow(layout, i, scrollTop, height) {
  const g = groupOfIndex(layout, i);
  const bottom = rowTop(layout, i) + layout.pitch;
  const top = i === layout.starts[g] ? layout.tops[g] : bottom - layout.pitch;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + height) return Math.max(0, bottom - height);
  return scrollTop;
}
