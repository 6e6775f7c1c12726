import { mkdirSync, readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { afterAll, inject } from 'vitest';
import { installFakeIpc } from './fake-ipc.js';
import { installMockBridge } from './mock-bridge.js';

// The script that the program injects into its page at document start.
export const SHELL_BRIDGE = readFileSync(new URL('../../../src/shell/gtk/bridge.js', import.meta.url), 'utf8');

export const ACCOUNT = {
  schema: 1,
  email: 'mai.tran@example.com',
  name: 'Mai',
  token: 'tok',
  method: 'email',
  created_by: 'Ovlen Hub',
};

export const HUB_VIEW = { source: 'bundled', os: 'windows', hub_version: '1.2.9', products: [] };

// What the native side answers when a test says nothing else.
const DEFAULT_ANSWERS = {
  account_load: { value: null },
  account_ping: { value: null },
  account_logout: { value: null },
  account_profile: { value: null },
  account_cancel_google: { value: null },
  hub_load: { value: HUB_VIEW },
  'plugin:updater|check': { value: null },
  'plugin:event|unlisten': { value: null },
};

export const SCREENS_DIR = new URL('../../test-results/screens/', import.meta.url).pathname;

let browser;
async function connect() {
  browser ??= await chromium.connect(inject('wsEndpoint'));
  return browser;
}
afterAll(async () => {
  await browser?.close();
  browser = undefined;
});

// One start of the page: a fresh browser context (its own local storage)
// unless one is given, storage written before the page's script runs, the
// mock bridge (or, with `shellBridge`, the program's injected script over a
// fake native side), and optionally a controllable clock. `path` is the
// address to load ("/__blank" for an empty document of the page's origin).
export async function start({
  answers = {},
  storage,
  context,
  clock = false,
  viewport,
  reducedMotion,
  shellBridge = false,
  path = '/',
} = {}) {
  const baseUrl = inject('baseUrl');
  const ctx =
    context ??
    (await (await connect()).newContext({
      viewport: viewport ?? { width: 1120, height: 720 },
      reducedMotion: reducedMotion ?? 'no-preference',
    }));
  const page = await ctx.newPage();
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (storage) {
    await page.goto(`${baseUrl}/__blank`);
    await page.evaluate((values) => {
      for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
    }, storage);
  }
  if (shellBridge) {
    await page.addInitScript(installFakeIpc, { ...DEFAULT_ANSWERS, ...answers });
    await page.addInitScript({ content: SHELL_BRIDGE });
  } else {
    await page.addInitScript(installMockBridge, { ...DEFAULT_ANSWERS, ...answers });
  }
  if (clock) await page.clock.install({ time: 0 });
  await page.goto(`${baseUrl}${path}`);
  return new Session(page, ctx, errors, shellBridge);
}

export class Session {
  constructor(page, context, errors, shellBridge = false) {
    this.page = page;
    this.context = context;
    this.errors = errors;
    this.shellBridge = shellBridge;
  }

  // Runs a script in the page the way the shell evaluates one in its view.
  evaluateAsShell(script) {
    return this.page.evaluate(script);
  }

  calls(cmd) {
    return this.page.evaluate((c) => window.__mock.calls().filter((x) => !c || x.cmd === c), cmd);
  }

  async names() {
    return (await this.calls()).map((c) => c.cmd);
  }

  async lastArgs(cmd) {
    const calls = await this.calls(cmd);
    return calls.at(-1)?.args;
  }

  // Settles the oldest waiting call of `cmd` once it has been made.
  async settle(cmd, answer) {
    await this.waitForCall(cmd, (await this.settledCount(cmd)) + 1);
    return this.page.evaluate(([c, a]) => window.__mock.settle(c, a), [cmd, answer]);
  }

  async settledCount(cmd) {
    return (await this.calls(cmd)).filter((c) => c.settled).length;
  }

  waitForCall(cmd, count = 1) {
    return this.page.waitForFunction(
      ([c, n]) => window.__mock.calls().filter((x) => x.cmd === c).length >= n,
      [cmd, count],
    );
  }

  async emit(event, payload) {
    if (!this.shellBridge) return this.page.evaluate(([e, p]) => window.__mock.emit(e, p), [event, payload]);
    const scripts = await this.page.evaluate(([e, p]) => window.__mock.eventScripts(e, p), [event, payload]);
    for (const script of scripts) await this.evaluateAsShell(script);
    return scripts.length;
  }

  storage(key) {
    return this.page.evaluate((k) => localStorage.getItem(k), key);
  }

  text(selector) {
    return this.page.locator(selector).first().innerText();
  }

  async shown(selector) {
    await this.page.locator(selector).first().waitFor({ state: 'visible' });
  }

  async gone(selector) {
    await this.page.locator(selector).first().waitFor({ state: 'detached' });
  }

  async screenshot(name) {
    mkdirSync(SCREENS_DIR, { recursive: true });
    await this.page.evaluate(() => document.fonts.ready);
    await this.page.screenshot({ path: `${SCREENS_DIR}${name}.png` });
  }

  async close() {
    await this.page.close();
    await this.context.close();
  }
}

// The signed-in screen (the rack view).
export const RACK = '.hub.wall';
