// What a careless or hostile app can hand the queue player module, on the
// real media backend: each row names the input and the rejection or the
// state it must end in. Nothing here may crash, hang or corrupt the queue.
// One queue serves every row, so that no row replaces a track still being
// probed.
// props.tracks: file URLs of three short tracks (2 seconds of tone each).
'use strict';

const INVALID_ARGUMENT = 'E_INVALID_ARGUMENT';

let log;

function spoofedView() {
  return Object.setPrototypeOf({ buffer: new ArrayBuffer(16), byteOffset: 0, byteLength: 1 << 20 }, DataView.prototype);
}

function hugeArray() {
  const array = [];
  array.length = 2 ** 32 - 1;
  return array;
}

function nested(depth) {
  let value = {};
  for (let i = 0; i < depth; i += 1) value = { inner: value };
  return value;
}

test('set up the player', async ({ player }) => {
  log = new EventLog(player, ['playback-state', 'playback-active-track-changed', 'playback-queue-ended']);
  expect(await player.setupPlayer({ minBuffer: NaN })).toBe(null);
});

test('non-finite rates and volumes are ignored; volumes are kept in 0...1', async ({ player, props }) => {
  await startPlaying(player, log, props.tracks.slice(0, 2));
  await player.setVolume(0.5);
  // 3.4028235e38 is above the largest float but rounds to it, so it counts as a
  // (large) finite volume; 3.5e38 rounds to infinity and is ignored.
  const VOLUMES = [[NaN, 0.5], [Infinity, 0.5], [-Infinity, 0.5], [-1, 0], [3.4028235e38, 1], [0.25, 0.25],
    [3.5e38, 0.25], [1e30, 1]];
  for (const [input, expected] of VOLUMES) {
    expect(await player.setVolume(input), `setVolume(${input})`).toBe(null);
    expect(await player.getVolume(), `volume after setVolume(${input})`).toBe(expected);
  }
  for (const input of [NaN, Infinity, -Infinity, 1e300]) {
    expect(await player.setRate(input), `setRate(${input})`).toBe(null);
    expect(await player.getRate(), `rate after setRate(${input})`).toBe(1);
  }
  // Still the first track, still playing: nothing took NaN for the end.
  await delay(200);
  expect(await player.getActiveTrackIndex()).toBe(0);
  expect(await player.getPlaybackState()).toEqual({ state: 'playing' });
  expect((await player.getProgress()).position).toBeGreaterThan(0);
});

// Values stored in a track come back from getTrack as they were stored.
const STORED = [
  {
    input: 'an object dressed as a DataView',
    value: spoofedView,
    check: (stored) => {
      expect(stored instanceof ArrayBuffer, 'stored as bytes').toBe(false);
      expect(stored.byteLength, 'its own property').toBe(1 << 20);
    },
  },
  {
    input: 'a DataView whose byteLength is redefined',
    value: () => Object.defineProperty(new DataView(new ArrayBuffer(16)), 'byteLength', { value: 1 << 20 }),
    check: (stored) => expect(stored.byteLength, 'bytes of the real view').toBe(16),
  },
  {
    input: 'a typed array at an offset into its buffer',
    value: () => new Uint8Array([1, 2, 3, 4]).subarray(1, 3),
    check: (stored) => expect(Array.from(new Uint8Array(stored)), 'the window').toEqual([2, 3]),
  },
];

test('views are read through their real buffer, never their properties', async ({ player }) => {
  for (const row of STORED) {
    await player.updateMetadataForTrack(1, { extra: row.value() });
    row.check((await player.getTrack(1)).extra, row.input);
  }
});

// Promise methods reject with the code; the others throw the TypeError.
const REJECTED = [
  { input: 'add() of an array of length 2**32 - 1', call: (player) => player.add(hugeArray()), says: 'longer than' },
  {
    input: 'a track field of length 2**32 - 1',
    call: (player, url) => player.setQueue([{ url, extra: hugeArray() }]),
    says: 'longer than',
  },
  { input: 'a track nested 100 levels deep', call: (player, url) => player.load({ url, extra: nested(100) }), says: 'deep' },
  {
    input: 'a track that holds itself',
    call: (player, url) => { const t = { url }; t.self = t; return player.load(t); },
    says: 'deep',
  },
  { input: 'addListener() of a huge array', call: async (player) => player.addListener(hugeArray()), says: 'longer than', type: true },
];

test('oversized and cyclic arguments are refused and change nothing', async ({ player, props }) => {
  for (const row of REJECTED) {
    let error;
    try {
      await row.call(player, props.tracks[1]);
    } catch (e) {
      error = e;
    }
    expect(error && error.code, row.input).toBe(INVALID_ARGUMENT);
    expect(error.message.includes(row.says), `${row.input}: "${error.message}" says "${row.says}"`).toBe(true);
    if (row.type) expect(error instanceof TypeError, `${row.input}: a TypeError`).toBe(true);
  }
  expect((await player.getQueue()).map((track) => track.url)).toEqual(props.tracks.slice(0, 2));
});

test('removeListeners of a huge, negative or NaN count leaves the emitter working', async ({ player }) => {
  for (const count of [1e10, -1e10, NaN, Infinity, 2 ** 31]) player.removeListeners(count);
  const fresh = new EventLog(player, ['playback-play-when-ready-changed']);
  await player.setPlayWhenReady(true);
  await player.setPlayWhenReady(false);
  await fresh.next('playback-play-when-ready-changed', (body) => body.playWhenReady === false);
  fresh.remove();
  log.remove();
  await player.reset();
});
