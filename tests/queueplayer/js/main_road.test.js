// The main road of the queue player module on the real media backend: set
// the player up, fill the queue, play, seek, skip, remove, and hear about
// every change through the events.
// props.tracks: file URLs of three short tracks (3 seconds of tone each).
'use strict';

let log;

test('set up the player and its options', async ({ player }) => {
  log = new EventLog(player, [
    'playback-state', 'playback-active-track-changed', 'playback-progress-updated',
    'playback-play-when-ready-changed', 'playback-queue-ended', 'playback-error',
  ]);
  expect(await player.setupPlayer({ autoHandleInterruptions: true, iosCategory: 'playback' })).toBe(null);
  expect(await player.updateOptions({
    capabilities: [player.CAPABILITY_PLAY, player.CAPABILITY_PAUSE, player.CAPABILITY_SKIP_TO_NEXT,
      player.CAPABILITY_SEEK_TO],
    progressUpdateEventInterval: 0.25,
  })).toBe(null);
  await player.setRepeatMode(player.REPEAT_OFF);
});

test('add three tracks: the first becomes active', async ({ player, props }) => {
  const tracks = props.tracks.map((url, i) => ({ url, title: `Tone ${i + 1}`, artist: 'Corvessa' }));
  expect(await player.add(tracks, -1)).toBe(0);
  expect(await player.getQueue()).toEqual(tracks);
  const active = await log.next('playback-active-track-changed');
  expect(active.index).toBe(0);
  expect(active.track).toEqual(tracks[0]);
  await log.next('playback-state', (body) => body.state === 'ready');
});

test('play: the state becomes playing and progress is reported', async ({ player }) => {
  const before = log.bodies('playback-state').length;
  await player.play();
  expect(await log.next('playback-play-when-ready-changed')).toEqual({ playWhenReady: true });
  await log.next('playback-state', (body) => body.state === 'playing', { after: before });
  const progress = await log.next('playback-progress-updated', (body) => body.position > 0);
  expect(progress.track).toBe(0);
  expect(progress.duration).toBeCloseTo(3, 0.1);
});

test('pause, seek, play again', async ({ player }) => {
  const before = log.bodies('playback-state').length;
  await player.pause();
  await log.next('playback-state', (body) => body.state === 'paused', { after: before });
  expect(await player.getPlaybackState()).toEqual({ state: 'paused' });
  await player.seekTo(1.0);
  // Paused, the position can only get there by the seek.
  await eventually(async () => Math.abs((await player.getProgress()).position - 1.0) < 0.05, 'position 1.0');
  const after = log.bodies('playback-state').length;
  await player.play();
  await log.next('playback-state', (body) => body.state === 'playing', { after });
});

test('skip to the next track', async ({ player, props }) => {
  const after = log.bodies('playback-active-track-changed').length;
  await player.skipToNext();
  const active = await log.next('playback-active-track-changed', () => true, { after });
  expect(active.lastIndex).toBe(0);
  expect(active.index).toBe(1);
  expect(active.track.url).toBe(props.tracks[1]);
  expect(await player.getActiveTrackIndex()).toBe(1);
});

test('remove the last track: the queue ends after the second', async ({ player, props }) => {
  await player.remove([2]);
  expect((await player.getQueue()).map((track) => track.url)).toEqual(props.tracks.slice(0, 2));
  const ended = await log.next('playback-queue-ended');
  expect(ended.track).toBe(1);
  expect(log.bodies('playback-state').pop()).toEqual({ state: 'ended' });
  expect(log.bodies('playback-error')).toEqual([]);
});

test('reset empties the player', async ({ player }) => {
  await player.reset();
  expect(await player.getQueue()).toEqual([]);
  expect(await player.getActiveTrack()).toBe(null);
  log.remove();
});
