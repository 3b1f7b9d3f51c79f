// Rates and seeks that the media pipeline cannot take as they are, on the
// real media backend: each row names the input and the state it must end
// in. Nothing here may crash the pipeline or leave a state that is not heard.
// props.tracks: file URLs of two short tracks (2 seconds of tone each).
'use strict';

let log;

test('set up the player', async ({ player }) => {
  log = new EventLog(player, ['playback-state', 'playback-active-track-changed']);
  expect(await player.setupPlayer({})).toBe(null);
});

test('a rate far beyond what the pipeline takes leaves the player answering', async ({ player, props }) => {
  await startPlaying(player, log, props.tracks.slice(0, 1));
  for (const rate of [1e7, 3.4e38]) {
    await player.setRate(rate);
    await delay(100);
    expect(typeof (await player.getPlaybackState()).state, `state after setRate(${rate})`).toBe('string');
  }
  await player.setRate(1);
  await player.reset();
});

test('a seek past the end ends the track whatever its size', async ({ player, props }) => {
  for (const target of [(duration) => duration + 1, () => 1e10, () => Infinity]) {
    await startPlaying(player, log, props.tracks.slice(0, 2));
    const { duration } = await player.getProgress();
    const after = log.bodies('playback-active-track-changed').length;
    await player.seekTo(target(duration));
    const changed = await log.next('playback-active-track-changed', (body) => body.index === 1, { after, timeoutMs: 5000 });
    expect(changed.lastIndex, `seekTo(${target(duration)})`).toBe(0);
  }
  await player.reset();
});

test('a rate of zero is not reported as playing', async ({ player, props }) => {
  for (const rate of [0, 1e-30]) {
    await startPlaying(player, log, props.tracks.slice(0, 1));
    await player.setRate(rate);
    await eventually(async () => (await player.getPlaybackState()).state !== 'playing', `state after setRate(${rate})`, 3000);
  }
  await player.setRate(1);
  await player.reset();
  log.remove();
});
