// Track lists as add() reads them: a list shorter than props.readerLength is
// converted generically, and the first longer one has the list reader made.
// Both ways give the same tracks and the same refusals. The suite has a
// runtime of its own, so its short lists come before any long one.
// props.songs: URLs of scripted songs.
'use strict';

const trackOf = (url, title) => ({ url, title });

test('a long list adds and refuses as a short one does', async ({ player, props }) => {
  const [a, b] = props.songs;
  await player.setupPlayer({});
  await player.add([trackOf(a, 'first')]);
  const cases = [
    [{ title: 'no url' }], [5], [null], [[trackOf(a)]], [{ url: undefined }],
    [{ get url() { throw new Error('getter'); }, title: 'thrown' }],
    [{ get url() { return a; }, title: 'getter' }],
    [{ url: a, title: 'odd', extra: { n: [1] }, skip: undefined, fn() {}, 2: 'two' }],
    [new (class { constructor() { this.url = a; } })(), Object.assign(Object.create(null), { url: b })],
  ];
  // The tracks the first count elements became, or the refusal; the tracks
  // added are removed again.
  const outcome = async (list, count) => {
    let index;
    try {
      index = await player.add(list, -1);
    } catch (error) {
      return { code: error.code, message: error.message };
    }
    const tracks = [];
    for (let i = 0; i < count; i++) tracks.push(await player.getTrack(index + i));
    await player.remove(Array.from({ length: list.length }, (_, i) => index + i));
    return tracks;
  };
  const short = [];
  for (const list of cases) short.push(await outcome(list, list.length));
  expect(short.filter((o) => Array.isArray(o)).length, 'cases added').toBe(3);
  const filler = new Array(props.readerLength).fill(trackOf(b, 'filler'));
  for (const [i, list] of cases.entries()) {
    expect(await outcome([...list, ...filler], list.length), `case ${i}`).toEqual(short[i]);
  }
  expect((await player.getQueue()).length, 'queue after').toBe(1);
});
