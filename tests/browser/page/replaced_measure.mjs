// Runs inside the page, in Chromium (passed to page.evaluate) and in WebKitGTK (sent as
// text by the WebKit driver): selects the face `faceId`, waits until its list row is drawn in
// its preview subset and its inspector in its whole font, both of the file whose stamp differs
// from `stamp` (any, when `stamp` is empty), and answers how wide the sample, set to "0123", is
// drawn in each, with the font sizes. The test replaces the face's file between two calls.
export async function measureFace({ faceId, stamp }) {
  const until = async (test) => {
    for (let i = 0; i < 600 && !test(); i += 1) await new Promise((resolve) => setTimeout(resolve, 50));
    return test();
  };
  const { state } = await import('/state.js');
  const { previewChars } = await import('/fonts.js');
  const face = () => state.faces.find((f) => f.id === faceId);
  if (!(await until(() => face() && face().stamp !== stamp))) return { error: 'no new stamp' };
  const now = face().stamp;
  // The sample is the four digits, so that every row and line shows them whole.
  const sample = document.getElementById('sample');
  sample.value = '0123';
  sample.dispatchEvent(new Event('input', { bubbles: true }));
  document.querySelector(`#list .row[data-face-id="${faceId}"] .style`).click();
  const row = () => document.querySelector(`#list .row[data-face-id="${faceId}"] .preview`);
  const line = () => [...document.querySelectorAll('#panel .waterfall .line')].find((n) => n.style.fontSize === '48px');
  const drawn = await until(
    () =>
      row()?.dataset.previewStamp === now &&
      row().dataset.previewChars === previewChars('0123') &&
      line()?.dataset.fontStamp === now &&
      line().style.fontFamily.includes(`kw-${faceId}-${now}`),
  );
  if (!drawn) return { error: 'the face was not drawn in its fonts', now };
  await document.fonts.ready;
  const width = (node) => {
    const text = node.firstChild;
    const range = document.createRange();
    range.selectNodeContents(text);
    return range.getBoundingClientRect().width;
  };
  return {
    stamp: now,
    row: { width: width(row()), size: parseFloat(getComputedStyle(row()).fontSize) },
    line: { width: width(line()), size: 48 },
  };
}
