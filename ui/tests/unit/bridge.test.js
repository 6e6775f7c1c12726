import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel, invoke } from '../../src/bridge/core.js';
import { listen } from '../../src/bridge/event.js';
import { check } from '../../src/bridge/updater.js';
import { holdSubscription } from '../../src/app/subscription.js';

// A stand-in for the object the program injects into the page.
function fakeInternals(reply) {
  const callbacks = new Map();
  let next = 1;
  const log = [];
  return {
    log,
    callbacks,
    postMessage: vi.fn((cmd, argsJson) => {
      log.push(['post', cmd, argsJson]);
      return reply(cmd, JSON.parse(argsJson));
    }),
    register(fn) {
      const id = next++;
      callbacks.set(id, fn);
      log.push(['register', id]);
      return id;
    },
    unregister(id) {
      callbacks.delete(id);
      log.push(['unregister', id]);
    },
    callback(id, payloadJson) {
      callbacks.get(id)?.(JSON.parse(payloadJson));
    },
  };
}

let bridge;
function install(reply) {
  bridge = fakeInternals(reply);
  globalThis.window = { __OVLEN_INTERNALS__: bridge };
}
beforeEach(() => install(async () => '{"ok":true,"value":null}'));
afterEach(() => {
  delete globalThis.window;
});

describe('invoke', () => {
  it('sends the command and the JSON text of its arguments', async () => {
    install(async () => '{"ok":true,"value":{"b":1,"a":2}}');
    await expect(invoke('hub_rescan', { source: 'cache' })).resolves.toEqual({ b: 1, a: 2 });
    expect(bridge.postMessage).toHaveBeenCalledWith('hub_rescan', '{"source":"cache"}');
    await invoke('account_load');
    expect(bridge.postMessage).toHaveBeenLastCalledWith('account_load', '{}');
  });

  it.each([
    ['{"ok":true}', 'resolves', null],
    ['{"ok":true,"value":0}', 'resolves', 0],
    ['{"ok":false,"error":"install_failed:exit 1603"}', 'rejects', 'install_failed:exit 1603'],
    ['{"ok":false,"error":""}', 'rejects', ''],
    ['not json', 'rejects', 'invalid bridge reply'],
    ['{"value":1}', 'rejects', 'invalid bridge reply'],
    [undefined, 'rejects', 'invalid bridge reply'],
  ])('envelope %j %s with %j', async (text, how, value) => {
    install(async () => text);
    if (how === 'resolves') await expect(invoke('x')).resolves.toEqual(value);
    else await expect(invoke('x')).rejects.toBe(value);
  });

  it('rejects with a string when the message cannot be posted or there is no bridge', async () => {
    install(() => Promise.reject('the native bridge is not available'));
    await expect(invoke('x')).rejects.toBe('the native bridge is not available');
    install(() => {
      throw new Error('gone');
    });
    await expect(invoke('x')).rejects.toBe('gone');
    globalThis.window = {};
    await expect(invoke('x')).rejects.toBe('bridge unavailable');
  });

  it('writes a channel as its callback text', async () => {
    const channel = new Channel();
    await invoke('plugin:updater|download_and_install', { onEvent: channel, rid: 7 });
    expect(bridge.postMessage).toHaveBeenLastCalledWith(
      'plugin:updater|download_and_install',
      `{"onEvent":"__CHANNEL__:${channel.id}","rid":7}`,
    );
  });
});

describe('Channel', () => {
  it('hands messages over in order, holds early ones back and closes after the end', () => {
    const seen = [];
    const channel = new Channel((m) => seen.push(m));
    const send = (data) => bridge.callback(channel.id, JSON.stringify(data));
    send({ index: 2, message: 'c' });
    send({ index: 0, message: 'a' });
    expect(seen).toEqual(['a']);
    send({ end: 4 });
    expect(bridge.callbacks.has(channel.id)).toBe(true);
    send({ index: 3, message: 'd' });
    send({ index: 1, message: 'b' });
    expect(seen).toEqual(['a', 'b', 'c', 'd']);
    expect(bridge.callbacks.has(channel.id)).toBe(false);
  });

  it('ignores a repeated number and closes at once on an end with nothing outstanding', () => {
    const seen = [];
    const channel = new Channel((m) => seen.push(m));
    const send = (data) => bridge.callback(channel.id, JSON.stringify(data));
    send({ index: 0, message: 'a' });
    send({ index: 0, message: 'again' });
    send({ end: 1 });
    expect(seen).toEqual(['a']);
    expect(bridge.callbacks.has(channel.id)).toBe(false);
  });
});

describe('event subscription', () => {
  it('listens to any source and releases the local handler before telling the shell', async () => {
    install(async (cmd) => (cmd === 'plugin:event|listen' ? '{"ok":true,"value":41}' : '{"ok":true,"value":null}'));
    const events = [];
    const release = await listen('hub-progress', (e) => events.push(e));
    const [, , argsJson] = bridge.log.find((entry) => entry[1] === 'plugin:event|listen');
    const args = JSON.parse(argsJson);
    expect(args).toEqual({ event: 'hub-progress', target: { kind: 'Any' }, handler: args.handler });
    bridge.callback(args.handler, '{"event":"hub-progress","id":41,"payload":{"id":"x"}}');
    expect(events).toEqual([{ event: 'hub-progress', id: 41, payload: { id: 'x' } }]);

    await release();
    const tail = bridge.log.slice(-2);
    expect(tail).toEqual([
      ['unregister', args.handler],
      ['post', 'plugin:event|unlisten', '{"event":"hub-progress","eventId":41}'],
    ]);
  });

  it('drops the handler when the subscription is refused', async () => {
    install(async () => '{"ok":false,"error":"Command plugin:event|listen not allowed by ACL"}');
    await expect(listen('hub-progress', () => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(bridge.callbacks.size).toBe(0);
  });
});

describe('update check', () => {
  it('answers null without an update and an update record with one', async () => {
    install(async () => '{"ok":true,"value":null}');
    await expect(check()).resolves.toBeNull();
    expect(bridge.postMessage).toHaveBeenLastCalledWith('plugin:updater|check', '{}');

    install(async (cmd) =>
      cmd === 'plugin:updater|check'
        ? '{"ok":true,"value":{"rid":3,"currentVersion":"1.2.9","version":"1.3.0","date":null,"body":"n","rawJson":{},"available":true}}'
        : '{"ok":true,"value":null}',
    );
    const update = await check();
    expect(update.version).toBe('1.3.0');
    expect(update.rid).toBe(3);
    await update.downloadAndInstall();
    const [, cmd, argsJson] = bridge.log.filter((e) => e[0] === 'post').at(-1);
    expect(cmd).toBe('plugin:updater|download_and_install');
    expect(JSON.parse(argsJson)).toEqual({ onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/), rid: 3 });
  });
});

describe('holding a subscription', () => {
  const deferred = () => {
    let resolve;
    const promise = new Promise((r) => (resolve = r));
    return { promise, resolve };
  };

  it('releases at once when the release comes after the answer', async () => {
    const released = vi.fn(async () => {});
    const end = holdSubscription(async () => released);
    await Promise.resolve();
    await Promise.resolve();
    expect(released).not.toHaveBeenCalled();
    end();
    expect(released).toHaveBeenCalledTimes(1);
    end();
    expect(released).toHaveBeenCalledTimes(1);
  });

  it('releases as soon as the answer arrives when the release came first', async () => {
    const released = vi.fn(async () => {});
    const answer = deferred();
    const end = holdSubscription(() => answer.promise);
    end();
    expect(released).not.toHaveBeenCalled();
    answer.resolve(released);
    await answer.promise;
    await Promise.resolve();
    expect(released).toHaveBeenCalledTimes(1);
  });

  it('ignores a refused subscription and a failing release', async () => {
    const end = holdSubscription(() => Promise.reject('not allowed'));
    end();
    const failing = holdSubscription(async () => () => Promise.reject('gone'));
    await Promise.resolve();
    await Promise.resolve();
    failing();
    await new Promise((r) => setTimeout(r, 0));
  });
});
