// Launching `kernwell --serve` wrongly: bad arguments are a usage error, and a server that
// cannot listen says "Kernwell failed to start: " and ends with a failure status.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { exited, homeEnv, kernwell, makeHome } from '../harness.mjs';

async function launch(args) {
  const child = spawn(kernwell, args, { env: homeEnv(makeHome([])), stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const { code } = await exited(child);
  return { code, output };
}

test('bad arguments and a taken port end the program with a message', async () => {
  const taken = net.createServer();
  await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
  const cases = [
    { args: ['--serve', '--port'], code: 2, output: /^usage: kernwell --serve/ },
    { args: ['--serve', '--port', 'eighty'], code: 2, output: /^usage: kernwell --serve/ },
    { args: ['--serve', '--port', '65536'], code: 2, output: /^usage: kernwell --serve/ },
    { args: ['--serve', '--port', '-1'], code: 2, output: /^usage: kernwell --serve/ },
    { args: ['--serve', '8080'], code: 2, output: /^usage: kernwell --serve/ },
    { args: ['--serve', '--port', String(taken.address().port)], code: 1, output: /^Kernwell failed to start: \S/ },
  ];
  for (const c of cases) {
    const { code, output } = await launch(c.args);
    assert.equal(code, c.code, c.args.join(' '));
    assert.match(output, c.output, c.args.join(' '));
  }
  taken.close();
});
