// A small test runner for bundles that exercise the queue player module.
//
//   test('name', async ({ player, props }) => { ... });
//
// Tests run one after the other, in the order they were declared. Each line
// of output is "ok - <name>" or "not ok - <name>: <reason>"; the last line
// counts them, and the process exits with 0 when every test passed.
'use strict';

const tests = [];
function test(name, body) {
  tests.push({ name, body });
}

class AssertionError extends Error {}

// JSON with the values JSON cannot spell (NaN, undefined) spelled out.
function show(value) {
  return JSON.stringify(value, (key, v) => {
    if (v === undefined) return '<undefined>';
    if (typeof v === 'number' && !Number.isFinite(v)) return `<${v}>`;
    return v;
  });
}

function deepEqual(a, b) {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  return keysA.every((key) => Object.prototype.hasOwnProperty.call(b, key) && deepEqual(a[key], b[key]));
}

function expect(actual, what = 'value') {
  const fail = (expectation) => {
    throw new AssertionError(`${what}: expected ${expectation}, got ${show(actual)}`);
  };
  return {
    toBe(expected) { if (!Object.is(actual, expected)) fail(show(expected)); },
    toEqual(expected) { if (!deepEqual(actual, expected)) fail(show(expected)); },
    toBeCloseTo(expected, tolerance) {
      if (typeof actual !== 'number' || Math.abs(actual - expected) > tolerance) fail(`${expected} ± ${tolerance}`);
    },
    toBeGreaterThan(bound) { if (!(actual > bound)) fail(`more than ${bound}`); },
    toHaveKeys(keys) {
      const present = Object.keys(actual).sort();
      if (!deepEqual(present, [...keys].sort())) fail(`exactly the keys ${show(keys)}`);
    },
  };
}

// The code and message a promise rejects with; a failure when it resolves.
async function rejection(promise, what = 'call') {
  try {
    const value = await promise;
    throw new AssertionError(`${what}: expected a rejection, resolved ${show(value)}`);
  } catch (error) {
    if (error instanceof AssertionError) throw error;
    return { code: error.code, message: error.message };
  }
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls check (an async function) every 50 ms until it answers true.
async function eventually(check, what, timeoutMs = 10000) {
  for (let waited = 0; waited <= timeoutMs; waited += 50) {
    if (await check()) return;
    await delay(50);
  }
  throw new AssertionError(`${what}: still not true after ${timeoutMs} ms`);
}

// Records every event of the given names that the module sends, and waits
// for the ones a test expects.
class EventLog {
  constructor(module, names) {
    const emitter = new NativeEventEmitter(module);
    this.events = [];
    this.waiters = [];
    this.subscriptions = names.map((name) => emitter.addListener(name, (body) => this.record(name, body)));
  }

  record(name, body) {
    this.events.push({ name, body });
    this.waiters = this.waiters.filter((waiter) => !waiter.check());
  }

  bodies(name) {
    return this.events.filter((event) => event.name === name).map((event) => event.body);
  }

  names() {
    return this.events.map((event) => event.name);
  }

  // The first event named name (after the first `after` of them) whose body
  // satisfies accept; rejects after timeoutMs.
  next(name, accept = () => true, { after = 0, timeoutMs = 20000 } = {}) {
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          const match = this.bodies(name).slice(after).find(accept);
          if (match === undefined) return false;
          clearTimeout(waiter.timer);
          resolve(match);
          return true;
        },
      };
      if (waiter.check()) return;
      waiter.timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new AssertionError(`no such "${name}" event within ${timeoutMs} ms; saw ${show(this.bodies(name))}`));
      }, timeoutMs);
      this.waiters.push(waiter);
    });
  }

  clear() {
    this.events = [];
  }

  remove() {
    this.subscriptions.forEach((subscription) => subscription.remove());
  }
}

// Replaces the queue with tracks of the given URLs at rate 1 and plays;
// resolves once log (an EventLog of "playback-state") has heard "playing".
async function startPlaying(player, log, urls) {
  const before = log.bodies('playback-state').length;
  await player.setQueue(urls.map((url, i) => ({ url, title: `Track ${i + 1}` })));
  await player.setRate(1);
  await player.play();
  await log.next('playback-state', (body) => body.state === 'playing', { after: before });
}

async function runTests(props) {
  const player = TurboModuleRegistry.getEnforcing('NativeVerdimo');
  let failed = 0;
  for (const { name, body } of tests) {
    try {
      await body({ player, props });
      console.log(`ok - ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`not ok - ${name}: ${error && error.message ? error.message : show(error)}`);
    }
  }
  console.log(`# ${tests.length - failed} passed, ${failed} failed`);
  __corvessa.exit(failed === 0 ? 0 : 1);
}

AppRegistry.registerRunnable('main', ({ initialProps }) => {
  runTests(initialProps);
});
