import { describe, expect, it } from 'vitest';
import { hubReducer, initialHubState } from '../../src/app/hubState.js';

const run = (...actions) => actions.reduce(hubReducer, initialHubState);
const entry = (id, phase, progress = 0) => ({ id, phase, progress, error: '' });

describe('hub state', () => {
  it('keeps the slices that did not move', () => {
    const s1 = run({ type: 'hub/view', view: { products: [] } });
    const s2 = hubReducer(s1, { type: 'progress/event', entry: entry('a', 'download', 0.2) });
    expect(s2.hub).toBe(s1.hub);
    expect(s2.job).toEqual({ running: true });
    const s3 = hubReducer(s2, { type: 'progress/event', entry: entry('a', 'download', 0.3) });
    expect(s3.job).toBe(s2.job);
    expect(s3.progress).not.toBe(s2.progress);
    expect(hubReducer(s3, { type: 'hub/refreshing', refreshing: false })).toBe(s3);
  });

  it.each([
    ['an event replaces the entry', [{ type: 'progress/event', entry: entry('x', 'error') }], { x: 'error' }, false],
    ['start marks every id downloading', [{ type: 'progress/start', ids: ['a', 'b'] }], { a: 'download', b: 'download' }, true],
    [
      'finish keeps the succeeded ids done and drops the others',
      [{ type: 'progress/start', ids: ['a', 'b'] }, { type: 'progress/finish', ids: ['a', 'b'], succeeded: ['a'] }],
      { a: 'done' },
      false,
    ],
    [
      'clear drops done entries only',
      [
        { type: 'progress/start', ids: ['a', 'b'] },
        { type: 'progress/finish', ids: ['a', 'b'], succeeded: ['a', 'b'] },
        { type: 'progress/start', ids: ['b'] },
        { type: 'progress/clear', ids: ['a', 'b'] },
      ],
      { b: 'download' },
      true,
    ],
    ['an uninstall is indeterminate', [{ type: 'progress/uninstall', id: 'a' }], { a: 'install' }, true],
    ['remove ends it', [{ type: 'progress/uninstall', id: 'a' }, { type: 'progress/remove', id: 'a' }], {}, false],
  ])('%s', (_, actions, phases, running) => {
    const s = run(...actions);
    expect(Object.fromEntries([...s.progress].map(([id, e]) => [id, e.phase]))).toEqual(phases);
    expect(s.job.running).toBe(running);
  });

  it('a finished id is done at full progress', () => {
    const s = run({ type: 'progress/start', ids: ['a'] }, { type: 'progress/finish', ids: ['a'], succeeded: ['a'] });
    expect(s.progress.get('a')).toEqual({ id: 'a', phase: 'done', progress: 1, error: '' });
  });
});
