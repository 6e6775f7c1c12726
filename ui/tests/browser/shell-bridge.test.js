import { describe, expect, it } from 'vitest';
import { ACCOUNT, HUB_VIEW, RACK, start } from './harness.js';

// The page and its bridge client running on the program's own injected script
// (src/shell/gtk/bridge.js) over a fake native `ipc` handler, instead of the mock
// of the injected object that the other browser tests use.

const LANG = 'ovlen-hub-lang';

describe('the page on the injected script', () => {
  it('starts up through it: argument texts, answers, errors and the event subscription', async () => {
    const products = [
      { id: 'p2', name: 'Zeta Verb' },
      { id: 'p1', name: 'Alpha Comp' },
    ];
    const s = await start({
      shellBridge: true,
      storage: { [LANG]: 'en' },
      answers: {
        account_load: { value: ACCOUNT },
        hub_load: [{ error: 'network' }, { value: { ...HUB_VIEW, products } }],
        account_ping: { pending: true },
        account_send_code: { pending: true },
        account_verify_code: { pending: true },
      },
    });
    // the injected object is there, hidden from enumeration and fixed
    expect(
      await s.page.evaluate(() => ({
        listed: Object.keys(window).includes('__OVLEN_INTERNALS__'),
        frozen: Object.isFrozen(window.__OVLEN_INTERNALS__),
      })),
    ).toEqual({ listed: false, frozen: true });

    // a failed catalog load is a toast with the sentence of its code
    await s.shown('.toast');
    expect(await s.text('.toast')).toBe("Can't reach the server. Check your internet.");
    const names = await s.names();
    expect(names[0]).toBe('account_load');
    expect((await s.calls('account_load'))[0].argsText).toBe('{}');
    const listen = (await s.calls('plugin:event|listen'))[0];
    expect(Object.keys(listen.args)).toEqual(['event', 'target', 'handler']);
    expect(listen.args).toMatchObject({ event: 'hub-progress', target: { kind: 'Any' } });

    // the strict-mode double start leaves exactly one live subscription, whose
    // handler is a callback of the injected script
    await s.page.waitForFunction(() => window.__mock.listeners().length === 1);
    await s.page.waitForFunction(() =>
      window.__mock.calls().every((c) => c.settled || c.cmd === 'account_ping'),
    );
    const [live] = await s.page.evaluate(() => window.__mock.listeners());
    expect(live.event).toBe('hub-progress');
    expect(await s.emit('hub-progress', { id: 'p1', phase: 'download', progress: 0.5, error: '' })).toBe(1);
    // a released handler number is ignored by the injected script
    for (const c of await s.calls('plugin:event|listen')) {
      if (c.args.handler !== live.handler) {
        await s.evaluateAsShell(`window.__OVLEN_INTERNALS__.callback(${c.args.handler},"{\\"event\\":\\"hub-progress\\"}");`);
      }
    }

    // the account check's "signed_out" brings the sign-in screen back; a code
    // sign-in whose verification is refused shows the code's sentence
    await s.settle('account_ping', { error: 'signed_out' });
    await s.shown('.login-google');
    await s.page.fill('input[type=email]', 'mai.tran@example.com');
    await s.page.click('.login-wide');
    await s.settle('account_send_code', { value: null });
    await s.page.fill('.login-code', '123456');
    await s.page.click('.login-wide');
    await s.settle('account_verify_code', { error: 'code_wrong' });
    expect(await s.text('.login-error')).toBe('Wrong code, check your email again.');
    expect((await s.calls('account_verify_code'))[0].argsText).toBe(
      '{"email":"mai.tran@example.com","code":"123456","name":"","consent":true}',
    );
    await s.page.fill('.login-code', '654321');
    await s.page.click('.login-wide');
    await s.settle('account_verify_code', { value: ACCOUNT });

    // the second catalog load draws the products in the order of the answer
    await s.shown(`${RACK} .slot`);
    expect(await s.page.locator('.slot .u-name').allTextContents()).toEqual(['ZETA VERB', 'ALPHA COMP']);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it('shows a dropped reply and an unknown command as failures, not as answers', async () => {
    const s = await start({
      shellBridge: true,
      storage: { [LANG]: 'en' },
      answers: { account_send_code: [{ drop: true }, { value: null }], account_verify_code: { error: 'x' } },
    });
    await s.shown('.login-google');
    await s.page.fill('input[type=email]', 'mai.tran@example.com');
    await s.page.click('.login-wide');
    // "the native side sent no answer" is no known code: the general sentence
    await s.shown('.login-error');
    expect(await s.text('.login-error')).toBe('Something went wrong, please try again.');
    expect(await s.page.locator('.login-code').count()).toBe(0);
    const answers = await s.page.evaluate(async () => {
      const post = (cmd, args) => window.__OVLEN_INTERNALS__.postMessage(cmd, args);
      return [await post('account_send_code', '{}'), await post('no_such_command'), await post('', '{}')];
    });
    expect(answers).toEqual([
      '{"ok":true,"value":null}',
      '{"ok":false,"error":"Command no_such_command not found"}',
      '{"ok":false,"error":"a call needs a command identifier"}',
    ]);
    await s.close();
  });
});

// The page's bridge client (its own source modules) loaded into an empty
// document of the page's origin, on the injected script.
describe("the page's bridge client on the injected script", () => {
  // The modules are loaded by the page itself (a text to evaluate, so that
  // the test runner leaves its import alone) and kept as window.__client.
  const blank = async (answers = {}) => {
    const s = await start({ shellBridge: true, path: '/__blank', answers });
    await s.page.evaluate(
      "Promise.all(['core', 'event', 'updater'].map((m) => import(`/__src/bridge/${m}.js`)))" +
        '.then((modules) => { window.__client = Object.assign({}, ...modules); })',
    );
    return s;
  };

  it('calls: argument and answer texts keep their member order; errors are the texts themselves', async () => {
    const s = await blank({
      hub_rescan: { value: { source: 'cache', products: [], os: 'linux' } },
      hub_install: { error: 'install_failed:exit 1603' },
      account_logout: { drop: true },
    });
    const outcome = await s.page.evaluate(async () => {
      const { invoke } = window.__client;
      const settle = (p) =>
        p.then(
          (value) => ({ value, keys: value && typeof value === 'object' ? Object.keys(value) : null }),
          (error) => ({ error, type: typeof error }),
        );
      return {
        rescan: await settle(invoke('hub_rescan', { source: 'cache', hub: 'page' })),
        install: await settle(invoke('hub_install', { ids: ['p1'] })),
        unknown: await settle(invoke('hub_nothing')),
        dropped: await settle(invoke('account_logout')),
        notText: await settle(invoke(7)),
        cyclic: await settle(invoke('hub_rescan', (() => { const o = {}; o.o = o; return o; })())),
      };
    });
    expect(outcome.rescan).toEqual({
      value: { source: 'cache', products: [], os: 'linux' },
      keys: ['source', 'products', 'os'],
    });
    expect(outcome.install).toEqual({ error: 'install_failed:exit 1603', type: 'string' });
    expect(outcome.unknown).toEqual({ error: 'Command hub_nothing not found', type: 'string' });
    expect(outcome.dropped).toEqual({ error: 'the native side sent no answer', type: 'string' });
    expect(outcome.notText).toEqual({ error: 'command identifier must be a string', type: 'string' });
    expect(outcome.cyclic.type).toBe('string');
    const calls = await s.calls();
    expect(calls.map((c) => [c.cmd, c.argsText])).toEqual([
      ['hub_rescan', '{"source":"cache","hub":"page"}'],
      ['hub_install', '{"ids":["p1"]}'],
      ['hub_nothing', '{}'],
      ['account_logout', '{}'],
    ]);
    await s.close();
  });

  it('events: delivered to the handler as the shell sends them, none after the release', async () => {
    const s = await blank();
    await s.page.evaluate(async () => {
      const { listen } = window.__client;
      window.__seen = [];
      window.__release = await listen('hub-progress', (event) => window.__seen.push(event));
    });
    const [listener] = await s.page.evaluate(() => window.__mock.listeners());
    expect(listener).toEqual({ id: 1, event: 'hub-progress', handler: expect.any(Number) });
    expect(await s.emit('hub-progress', { id: 'p1', phase: 'install', progress: 1, error: '' })).toBe(1);
    expect(await s.emit('other-event', { id: 'p1' })).toBe(0);
    // a payload that is no JSON text is dropped by the injected script
    await s.evaluateAsShell(`window.__OVLEN_INTERNALS__.callback(${listener.handler},"{not json");`);
    const seen = await s.page.evaluate(() => window.__seen);
    expect(seen).toEqual([{ event: 'hub-progress', id: 1, payload: { id: 'p1', phase: 'install', progress: 1, error: '' } }]);
    expect(Object.keys(seen[0].payload)).toEqual(['id', 'phase', 'progress', 'error']);

    await s.page.evaluate(() => window.__release());
    expect(await s.lastArgs('plugin:event|unlisten')).toEqual({ event: 'hub-progress', eventId: 1 });
    expect(await s.page.evaluate(() => window.__mock.listeners())).toEqual([]);
    // the shell's script for the old handler, had it been on its way, does nothing
    await s.evaluateAsShell(
      `window.__OVLEN_INTERNALS__.callback(${listener.handler},${JSON.stringify(JSON.stringify({ event: 'hub-progress', id: 1, payload: 2 }))});`,
    );
    expect(await s.page.evaluate(() => window.__seen.length)).toBe(1);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it('channels: messages handed over in the order of their numbers, the callback released at the end', async () => {
    const s = await blank({
      'plugin:updater|check': { value: { rid: 7, currentVersion: '1.2.9', version: '1.3.0', date: null, body: 'notes', rawJson: {} } },
      'plugin:updater|download_and_install': { pending: true },
    });
    await s.page.evaluate(async () => {
      const { check } = window.__client;
      const update = await check();
      window.__seen = [update.version];
      window.__done = update.downloadAndInstall((event) => window.__seen.push(event)).then(
        () => window.__seen.push('done'),
        (e) => window.__seen.push(`failed: ${e}`),
      );
    });
    await s.waitForCall('plugin:updater|download_and_install');
    const args = await s.lastArgs('plugin:updater|download_and_install');
    expect(args).toEqual({ onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/), rid: 7 });

    const send = async (data) =>
      s.evaluateAsShell(await s.page.evaluate(([c, d]) => window.__mock.channelScript(c, d), [args.onEvent, data]));
    await send({ index: 1, message: { event: 'Progress', data: { chunkLength: 10 } } });
    expect(await s.page.evaluate(() => window.__seen)).toEqual(['1.3.0']);
    await send({ index: 0, message: { event: 'Started', data: { contentLength: 20 } } });
    await send({ end: 3 });
    await send({ index: 1, message: 'again' });
    await send({ index: 2, message: { event: 'Finished' } });
    // after the end the channel's callback is gone: a late message is ignored
    await send({ index: 3, message: 'late' });
    await s.settle('plugin:updater|download_and_install', { value: null });
    await s.page.evaluate(() => window.__done);
    expect(await s.page.evaluate(() => window.__seen)).toEqual([
      '1.3.0',
      { event: 'Started', data: { contentLength: 20 } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished' },
      'done',
    ]);
    expect(s.errors).toEqual([]);
    await s.close();
  });
});
