// Seeded random sequences of queue operations through the module, on the
// real media backend and without playback, each step checked against a
// small reference model of the queue and its active index. Every call must
// settle within a bound: a call that never answers fails the run.
// props.tracks: file URLs of short tracks; props.seeds: the seeds to run;
// props.steps: operations per seed.
'use strict';

const SETTLE_MS = 5000;
const OUT_OF_BOUNDS = 'index_out_of_bounds';

// mulberry32: a small, well-spread 32-bit generator.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    below: (n) => Math.floor(next() * n),
    // An index usually inside 0...n, sometimes just outside it.
    index: (n) => (next() < 0.85 ? Math.floor(next() * (n + 1)) : [-1, -2, n + 1, n + 7][Math.floor(next() * 4)]),
  };
}

// Settles like promise, or rejects once SETTLE_MS have passed.
function settled(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new AssertionError(`${what} did not settle within ${SETTLE_MS} ms`)), SETTLE_MS);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The code a call rejected with, or undefined with its value when it resolved.
async function outcome(promise, what) {
  try {
    return { value: await settled(promise, what) };
  } catch (error) {
    if (error instanceof AssertionError) throw error;
    return { code: error.code };
  }
}

// The queue as the module keeps it: the list and the active index (-1 when
// the list is empty). Each operation answers what the call must give:
// { value } or { code }.
class QueueModel {
  constructor() {
    this.queue = [];
    this.active = -1;
  }

  insert(tracks, index) {
    if (tracks.length === 0) return;
    const wasEmpty = this.queue.length === 0;
    if (this.active >= index) this.active += tracks.length;
    this.queue.splice(index, 0, ...tracks);
    if (wasEmpty) this.active = 0;
  }

  add(tracks, before) {
    let index = before === undefined ? 0 : before;
    if (index === -1) index = this.queue.length;
    if (index < 0 || index > this.queue.length) return { code: OUT_OF_BOUNDS };
    this.insert(tracks, index);
    return { value: index };
  }

  remove(indexes) {
    if (indexes.some((i) => i < 0 || i >= this.queue.length)) return { code: OUT_OF_BOUNDS };
    for (const index of [...new Set(indexes)].sort((a, b) => b - a)) {
      this.queue.splice(index, 1);
      if (index === this.active) this.active = this.queue.length === 0 ? -1 : index % this.queue.length;
      else if (index < this.active) this.active -= 1;
    }
    return { value: null };
  }

  move(from, to) {
    if (from < 0 || from >= this.queue.length || to < 0) return { code: OUT_OF_BOUNDS };
    const [track] = this.queue.splice(from, 1);
    const position = Math.min(to, this.queue.length);
    this.queue.splice(position, 0, track);
    const current = this.active;
    if (from === current) this.active = position;
    else if (from < current && position >= current) this.active = current - 1;
    else if (from > current && position <= current) this.active = current + 1;
    return { value: null };
  }

  skip(index) {
    if (index < 0 || index >= this.queue.length) return { code: OUT_OF_BOUNDS };
    this.active = index;
    return { value: null };
  }

  step(direction) {
    if (this.active !== -1 && this.queue.length >= 2) {
      this.active = Math.min(Math.max(this.active + direction, 0), this.queue.length - 1);
    }
    return { value: null };
  }

  load(track) {
    if (this.active === -1) {
      this.queue.push(track);
      this.active = this.queue.length - 1;
    } else {
      this.queue[this.active] = track;
    }
    return { value: this.active };
  }

  setQueue(tracks) {
    this.reset();
    this.insert(tracks, 0);
    return { value: null };
  }

  reset() {
    this.queue = [];
    this.active = -1;
    return { value: null };
  }

  removeUpcoming() {
    if (this.queue.length > 0) this.queue.splice(this.active + 1);
    return { value: null };
  }
}

const ids = (queue) => queue.map((track) => (track ? track.id : null));

async function runSequence(player, urls, seed, steps) {
  const random = generator(seed);
  const model = new QueueModel();
  let nextId = 0;
  const track = () => {
    const id = nextId++;
    return { url: urls[id % urls.length], title: `Track ${id}`, id };
  };
  const tracks = (n) => Array.from({ length: n }, track);

  // Each operation: what to call on the module and on the model.
  const OPERATIONS = [
    [4, () => { const t = tracks(1 + random.below(3)); const b = random.index(model.queue.length); return ['add', () => player.add(t, b), () => model.add(t, b)]; }],
    [2, () => { const t = tracks(1 + random.below(2)); return ['add at the end', () => player.add(t, -1), () => model.add(t, -1)]; }],
    [1, () => { const t = tracks(2); return ['add without an index', () => player.add(t), () => model.add(t)]; }],
    [3, () => { const n = model.queue.length; const i = [random.index(n - 1)]; if (random.below(3) === 0) i.push(random.index(n - 1), i[0]); return ['remove', () => player.remove(i), () => model.remove(i)]; }],
    [3, () => { const f = random.index(model.queue.length - 1); const t = random.index(model.queue.length); return ['move', () => player.move(f, t), () => model.move(f, t)]; }],
    [3, () => { const i = random.index(model.queue.length - 1); return ['skip', () => player.skip(i), () => model.skip(i)]; }],
    [2, () => ['skipToNext', () => player.skipToNext(), () => model.step(1)]],
    [2, () => ['skipToPrevious', () => player.skipToPrevious(), () => model.step(-1)]],
    [1, () => { const t = track(); return ['load', () => player.load(t), () => model.load(t)]; }],
    [1, () => { const t = tracks(random.below(6)); return ['setQueue', () => player.setQueue(t), () => model.setQueue(t)]; }],
    [1, () => ['removeUpcomingTracks', () => player.removeUpcomingTracks(), () => model.removeUpcoming()]],
    [1, () => ['reset', () => player.reset(), () => model.reset()]],
  ];
  const totalWeight = OPERATIONS.reduce((sum, [weight]) => sum + weight, 0);
  const pick = () => {
    let r = random.below(totalWeight);
    for (const [weight, make] of OPERATIONS) {
      if (r < weight) return make();
      r -= weight;
    }
    throw new Error('unreachable');
  };

  for (let step = 0; step < steps; step += 1) {
    const [name, call, apply] = pick();
    const where = `seed ${seed}, step ${step} (${name})`;
    const before = ids(model.queue);
    const expected = apply();
    const actual = await outcome(call(), where);
    expect(actual, `${where} from ${show(before)}`).toEqual(expected);
    // A queue that went wrong stays wrong: reading it back every few steps
    // finds the step soon enough, at a fraction of the calls.
    if (step % 4 === 0 || step === steps - 1) {
      expect(ids(await settled(player.getQueue(), `${where}: getQueue`)), `${where}: queue`).toEqual(ids(model.queue));
    }
    const active = await settled(player.getActiveTrackIndex(), `${where}: getActiveTrackIndex`);
    expect(active, `${where}: active index`).toBe(model.active === -1 ? null : model.active);
    if (step % 10 === 0) {
      const probe = random.index(model.queue.length - 1);
      const got = await settled(player.getTrack(probe), `${where}: getTrack`);
      expect(got && got.id, `${where}: getTrack(${probe})`).toBe(probe >= 0 && probe < model.queue.length ? model.queue[probe].id : null);
      const current = await settled(player.getActiveTrack(), `${where}: getActiveTrack`);
      expect(current && current.id, `${where}: getActiveTrack`).toBe(model.active === -1 ? null : model.queue[model.active].id);
    }
  }
  await settled(player.reset(), `seed ${seed}: final reset`);
}

test('set up the player', async ({ player }) => {
  expect(await player.setupPlayer({})).toBe(null);
});

test('random queue operations follow the model', async ({ player, props }) => {
  for (const seed of props.seeds) await runSequence(player, props.tracks, seed, props.steps);
});
