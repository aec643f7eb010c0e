// The Loader of ui/state.js: one view's answer, asked again only for a new key, and an answer
// that arrives after a newer request dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// The module reads the shell object when it loads; a stand-in that records log lines.
const logged = [];
globalThis.__KERNWELL__ = { invoke: async (name, args) => logged.push([name, args]) };
const { Loader } = await import('../../../ui/state.js');

// A promise with its resolve and reject, so a test decides when an answer arrives.
function held() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

test('a slow answer to an older key is dropped; the newer one is kept', async () => {
  let redraws = 0;
  const loader = new Loader(() => (redraws += 1));
  const first = held();
  const second = held();
  loader.want('a', () => first.promise);
  loader.want('b', () => second.promise);
  second.resolve('for b');
  await tick();
  first.resolve('for a');
  await tick();
  assert.equal(loader.for('b'), 'for b');
  assert.equal(loader.for('a'), undefined);
  assert.equal(redraws, 1);
});

test('the same key asks once; reset makes the next want ask again', async () => {
  let asked = 0;
  const loader = new Loader(() => {});
  const ask = async () => (asked += 1);
  loader.want('k', ask);
  loader.want('k', ask);
  await tick();
  assert.equal(asked, 1);
  assert.equal(loader.for('k'), 1);
  loader.reset();
  assert.equal(loader.for('k'), undefined);
  loader.want('k', ask);
  await tick();
  assert.equal(asked, 2);
});

test('an answer after reset is dropped, and a failure is logged and marked', async () => {
  const loader = new Loader(() => {});
  const pending = held();
  loader.want('k', () => pending.promise);
  loader.reset();
  pending.resolve('late');
  await tick();
  assert.equal(loader.status, 'idle');

  loader.want('x', async () => {
    throw new Error('no such face');
  });
  await tick();
  assert.equal(loader.status, 'failed');
  assert.deepEqual(logged.at(-1), ['log', { message: 'rejection: no such face' }]);
});
