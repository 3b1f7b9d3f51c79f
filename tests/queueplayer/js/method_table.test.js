// The queue player module as JavaScript sees it, on scripted media:
// its method table, argument conversions, rejections, constants and events.
// props.songs: URLs of scripted songs, each one second long.
'use strict';

const METHODS = [
  'setupPlayer', 'updateOptions', 'load', 'reset', 'play', 'pause', 'stop', 'setPlayWhenReady',
  'getPlayWhenReady', 'seekTo', 'seekBy', 'setVolume', 'getVolume', 'setRate', 'getRate', 'getProgress',
  'getPlaybackState', 'retry', 'add', 'move', 'remove', 'removeUpcomingTracks', 'skip', 'skipToNext',
  'skipToPrevious', 'updateMetadataForTrack', 'updateNowPlayingMetadata', 'setQueue', 'getQueue',
  'setRepeatMode', 'getRepeatMode', 'getTrack', 'getActiveTrackIndex', 'getActiveTrack', 'addListener',
  'removeListeners', 'acquireWakeLock', 'abandonWakeLock', 'validateOnStartCommandIntent', 'getConstants',
];
const NOT_INITIALIZED = {
  code: 'player_not_initialized',
  message: 'The player is not initialized. Call setupPlayer first.',
};
const OUT_OF_BOUNDS = { code: 'index_out_of_bounds', message: 'The track index is out of bounds' };
const trackOf = (url, title) => ({ url, title });
const urls = (queue) => queue.map((track) => track.url);

test('the module offers exactly its 40 methods and 34 constants', async ({ player }) => {
  const functions = Object.keys(player).filter((key) => typeof player[key] === 'function');
  expect(functions.sort(), 'methods').toEqual([...METHODS].sort());
  expect(player.isServiceRunning, 'isServiceRunning').toBe(undefined);
  const constants = player.getConstants();
  expect(Object.keys(constants).length, 'constant count').toBe(34);
  expect(constants.REPEAT_QUEUE, 'REPEAT_QUEUE').toBe(2);
  const properties = Object.fromEntries(Object.keys(constants).map((key) => [key, player[key]]));
  expect(properties, 'the constants as properties').toEqual(constants);
  expect(constants.CAPABILITY_PLAY_FROM_ID).toBe('NOOP');
});

test('before setupPlayer only the methods that need no player answer', async ({ player }) => {
  expect(await rejection(player.play(), 'play')).toEqual(NOT_INITIALIZED);
  expect(await rejection(player.getQueue(), 'getQueue')).toEqual(NOT_INITIALIZED);
  expect(await rejection(player.skip(0), 'skip')).toEqual(OUT_OF_BOUNDS);
  expect(await player.validateOnStartCommandIntent()).toBe(true);
  expect(await player.acquireWakeLock()).toBe(null);
  expect(await player.abandonWakeLock()).toBe(null);
});

test('setupPlayer works once', async ({ player }) => {
  expect(await player.setupPlayer({ iosCategoryOptions: 'not a list', minBuffer: 'x' })).toBe(null);
  expect(await rejection(player.setupPlayer({}))).toEqual({
    code: 'player_already_initialized',
    message: 'The player has already been initialized via setupPlayer.',
  });
});

test('add keeps the dictionaries and inserts where it is told', async ({ player, props }) => {
  const [a, b, c, d] = props.songs;
  expect(await player.add([{ url: a, title: 'A', extra: { n: 1 } }, trackOf(b, 'B')]), 'first add').toBe(0);
  expect(await player.add([trackOf(c, 'C')], -1), 'append').toBe(2);
  expect(await player.add([trackOf(d, 'D')]), 'no index: the front').toBe(0);
  expect(await player.getQueue()).toEqual([
    trackOf(d, 'D'), { url: a, title: 'A', extra: { n: 1 } }, trackOf(b, 'B'), trackOf(c, 'C'),
  ]);
  expect(await rejection(player.add([trackOf(a)], 9))).toEqual(OUT_OF_BOUNDS);
  for (const refused of [[trackOf(a), { title: 'no url' }], [trackOf(a), 5], [trackOf(a), [trackOf(b)]]]) {
    expect(await rejection(player.add(refused))).toEqual({
      code: 'invalid_track_object', message: 'Track is missing a required key',
    });
  }
  expect(urls(await player.getQueue()), 'queue after refused adds').toEqual([d, a, b, c]);
});

test('indexes from JavaScript are truncated where the table says', async ({ player, props }) => {
  const [a, b, c, d] = props.songs;
  await player.move(1.9, 0.2);
  expect(urls(await player.getQueue()), 'move(1.9, 0.2)').toEqual([a, d, b, c]);
  expect((await player.getTrack(2.5)).url, 'getTrack(2.5)').toBe(b);
  expect(await player.getTrack(NaN), 'getTrack(NaN)').toBe(null);
  expect(await player.getTrack(Infinity), 'getTrack(Infinity)').toBe(null);
  await player.updateMetadataForTrack(NaN, { title: 'First' });
  expect((await player.getTrack(0)).title, 'updateMetadataForTrack(NaN)').toBe('First');
  expect(await rejection(player.move(0, -1))).toEqual({
    code: 'index_out_of_bounds', message: 'The toIndex is out of bounds',
  });
  expect(await rejection(player.remove([0, 99]))).toEqual({
    code: 'index_out_of_bounds', message: 'One or more of the indexes were out of bounds.',
  });
  await player.setRepeatMode(2);
  expect(await player.getRepeatMode(), 'repeat mode').toBe(player.REPEAT_QUEUE);
  await player.setRepeatMode(player.REPEAT_OFF);
  await player.skip(2.7);
  expect(await player.getActiveTrackIndex(), 'skip(2.7)').toBe(2);
  expect((await player.getActiveTrack()).url).toBe(b);
  expect((await player.getProgress()).position, 'skip without a position seeks to 0').toBe(0);
});

test('arguments of the wrong kind are refused by the host', async ({ player }) => {
  expect((await rejection(player.seekTo('soon'))).code).toBe('E_INVALID_ARGUMENT');
  expect((await rejection(player.add({ url: 'x' }))).code).toBe('E_INVALID_ARGUMENT');
  expect((await rejection(player.setupPlayer())).code).toBe('E_INVALID_ARGUMENT');
});

test('playback sends its events with their exact bodies', async ({ player, props }) => {
  const [a, b] = props.songs;
  const log = new EventLog(player, [
    'playback-active-track-changed', 'playback-state', 'playback-play-when-ready-changed',
    'playback-progress-updated', 'playback-queue-ended',
  ]);
  await player.setQueue([trackOf(a, 'Play A'), trackOf(b, 'Play B')]);
  await player.updateOptions({ progressUpdateEventInterval: 0.5, capabilities: ['play', 'pause'] });
  // Events of earlier tests may still be on their way: wait for this queue's.
  const isTrack = (title) => (body) => body.track !== undefined && body.track.title === title;
  const first = await log.next('playback-active-track-changed', isTrack('Play A'));
  expect(first, 'first track').toEqual({ lastPosition: 0, index: 0, track: trackOf(a, 'Play A') });

  await player.play();
  expect(await log.next('playback-play-when-ready-changed'), 'play-when-ready').toEqual({ playWhenReady: true });
  await log.next('playback-state', (body) => body.state === 'playing');
  const progress = await log.next('playback-progress-updated', (body) => body.position > 0);
  expect(progress, 'progress').toHaveKeys(['position', 'duration', 'buffered', 'track']);
  expect(progress.duration, 'duration').toBe(1);

  const second = await log.next('playback-active-track-changed', isTrack('Play B'));
  expect(second.lastIndex, 'lastIndex').toBe(0);
  expect(second.lastTrack, 'lastTrack').toEqual(trackOf(a, 'Play A'));
  expect(second.lastPosition, 'lastPosition').toBeCloseTo(1, 0.05);

  const ended = await log.next('playback-queue-ended');
  expect(ended.track, 'ended track').toBe(1);
  // Each kind of event comes on a thread of its own: only the state events
  // are ordered with the queue end, which follows the ended state.
  const names = log.names().filter((name) => name === 'playback-state' || name === 'playback-queue-ended');
  expect(names[names.indexOf('playback-queue-ended') - 1], 'before the queue end').toBe('playback-state');
  expect(log.bodies('playback-state').pop(), 'last state').toEqual({ state: 'ended' });
  log.remove();
});
