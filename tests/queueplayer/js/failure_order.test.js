// What JavaScript sees when playback breaks off mid-stream, across the kinds
// of events: props.song is a scripted song that fails 0.5 s in.
'use strict';

const ALL_EVENTS = [
  'playback-state', 'playback-error', 'playback-play-when-ready-changed', 'playback-active-track-changed',
  'playback-progress-updated', 'playback-queue-ended',
];

test('a mid-stream failure reaches JavaScript in order', async ({ player, props }) => {
  await player.setupPlayer({});
  const log = new EventLog(player, ALL_EVENTS);
  await player.add([{ url: props.song, title: 'Breaks' }]);
  await player.play();
  await log.next('playback-state', (body) => body.state === 'error');
  await log.next('playback-error');
  await delay(500);  // anything that would still follow the failure
  log.remove();

  // One line per event: the state's name for state events, else the kind.
  // Each kind of event has a queue of its own, so events of one instant may
  // reach JavaScript in any order across kinds; but those of the start all
  // come before those of the failure, and nothing follows the failure.
  const seen = log.events
    .filter((event) => event.name !== 'playback-progress-updated')
    .map((event) => (event.name === 'playback-state' ? event.body.state : event.name));
  const failure = seen.findIndex((name) => name === 'error' || name === 'playback-error');
  expect([...seen.slice(0, failure)].sort(), `before the failure: ${show(seen)}`).toEqual([
    'buffering', 'loading', 'playback-active-track-changed', 'playback-play-when-ready-changed', 'playing', 'ready',
  ]);
  const states = seen.filter((name) => ['loading', 'buffering', 'ready', 'playing', 'error'].includes(name));
  expect(states, 'the states in order').toEqual(['loading', 'buffering', 'ready', 'playing', 'error']);
  const after = seen.slice(failure);
  expect(after.every((name) => name === 'error' || name === 'playback-error'), `from the failure on: ${show(seen)}`)
    .toBe(true);
  expect(after.includes('playback-error'), 'an error event').toBe(true);
  expect(log.bodies('playback-state').pop(), 'last state').toEqual({
    state: 'error', error: { code: 'ios_playback_failed', message: 'Playback of the track failed' },
  });
  // A failure to play to the end reaches the player twice (the wrapper's
  // failure report, then the item's notification): two error events.
  const errors = log.bodies('playback-error');
  expect(errors.length, `error events: ${show(seen)}`).toBe(2);
  expect(errors.every((body) => typeof body.error === 'string'), 'error descriptions').toBe(true);
});
