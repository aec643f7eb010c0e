// The probe page: kernwell_probe serves it in place of the app, with the same shell.js, to
// check from inside the page what no outside driver can see in the window (the bridge, the
// policy, navigation, the dialogs) and to time calls. It reports one "probe {...}" line through
// `log`, then opens the confirmation and the folder picker and logs their answers.
'use strict';
(async () => {
  const shell = window.__KERNWELL__;
  const report = { transport: shell.transport };
  const violations = new Set();
  document.addEventListener('securitypolicyviolation', (e) => violations.add(e.violatedDirective));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 300));
  const outcome = (promise, yes, no) =>
    promise.then(
      () => yes,
      () => no,
    );
  const foreign = 'http://127.0.0.1:9';
  try {
    const calls = 300;
    let start = performance.now();
    for (let i = 0; i < calls; i++) await shell.invoke('campaigns', {});
    report.msPerCall = (performance.now() - start) / calls;
    start = performance.now();
    let { faces } = await shell.invoke('snapshot', {});
    report.snapshotMs = performance.now() - start;
    report.faces = faces.length;
    if (faces.length === 0) ({ faces } = await shell.invoke('rescan', {}));
    report.refusal = await shell.invoke('no_such_command', {}).then(
      () => 'resolved',
      (e) => e.message,
    );
    if (faces.length > 0) {
      const own = new FontFace('own', `url(${shell.convertFileSrc(faces[0].id)})`);
      report.kwfont = await outcome(own.load(), 'loaded', 'refused');
    }
    report.foreignFont = await outcome(new FontFace('foreign', `url(${foreign}/f.ttf)`).load(), 'loaded', 'refused');
    report.foreignFetch = await outcome(fetch(`${foreign}/`), 'answered', 'refused');
    const frame = document.createElement('iframe');
    frame.src = location.href;
    document.body.append(frame);
    await settle();
    if (shell.transport === 'window') {
      location.href = `${foreign}/`;
      await settle();
      report.stayed = location.href;
    }
    report.violations = [...violations].sort();
  } catch (e) {
    report.error = String(e);
  }
  await shell.invoke('log', { message: `probe ${JSON.stringify(report)}` });
  // Then the folder picker, its answer logged for the driver to read.
  const folder = await shell.dialog.open({ directory: true, multiple: false, title: 'Add folder' });
  await shell.invoke('log', { message: `probe-folder ${JSON.stringify(folder)}` });
})();
