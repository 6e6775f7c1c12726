// Browser benchmark of the rack under a running download (not part of CI's
// pass/fail): 200 synthetic products on the tab "all", then 300 "hub-progress"
// events for one product at 100 per second. Prints the time to the first draw
// of the rack, ProductUnit renders per event (counted by the bench build) and
// the long tasks seen while the events flow.
//
//   npm run bench        (OVLEN_CHROMIUM names another Chromium;
//                         OVLEN_BENCH_MOTION=off runs with the motion switch off)
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { installMockBridge } from '../tests/browser/mock-bridge.js';
import { startStaticServer } from '../tests/browser/server.js';
import { benchView } from './products.js';

const PRODUCTS = 200;
const EVENTS = 300;
const EVENT_GAP_MS = 10;

const dist = fileURLToPath(new URL('../bench-results/dist', import.meta.url));
if (!existsSync(`${dist}/index.html`)) throw new Error('build the bench page first (npm run bench does)');
const server = await startStaticServer(dist);
const browser = await chromium.launch({
  executablePath: process.env.OVLEN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});

try {
  const context = await browser.newContext({ viewport: { width: 1120, height: 720 } });
  const page = await context.newPage();
  page.setDefaultTimeout(120000);
  const view = benchView(PRODUCTS);
  const motion = process.env.OVLEN_BENCH_MOTION === 'off' ? 'off' : 'on';
  await page.goto(`${server.url}/__blank`);
  await page.evaluate((motion) => {
    localStorage.setItem('ovlen-hub-lang', 'en');
    localStorage.setItem('ovlen-hub-motion', motion);
  }, motion);
  await page.addInitScript(installMockBridge, {
    account_load: { value: { schema: 1, email: 'bench@example.com', name: 'Bench', token: 't', method: 'email', created_by: 'Ovlen Hub' } },
    account_ping: { value: null },
    hub_load: { value: view },
    'plugin:updater|check': { value: null },
  });
  // The first frame after all units are in the document.
  await page.addInitScript((count) => {
    window.__firstDraw = new Promise((resolve) => {
      const seen = new MutationObserver(() => {
        if (document.querySelectorAll('.unit').length < count) return;
        seen.disconnect();
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0));
      });
      seen.observe(document, { childList: true, subtree: true });
    });
  }, PRODUCTS);
  await page.goto(`${server.url}/`);
  const firstDraw = await page.evaluate(() => window.__firstDraw);
  const hubLoadAt = await page.evaluate(() => window.__mock.calls().find((c) => c.cmd === 'hub_load') && performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd);

  // Main-thread time from the browser's own counters (less sensitive to a
  // busy machine than wall-clock long tasks).
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  // The same counters over 3 s with no event: what the screens cost alone.
  const idle0 = await metrics();
  const idleLongTasks = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = [];
        const observer = new PerformanceObserver((list) => seen.push(...list.getEntries().map((e) => e.duration)));
        observer.observe({ type: 'longtask' });
        setTimeout(() => {
          observer.disconnect();
          resolve(seen);
        }, 3000);
      }),
  );
  const idle1 = await metrics();
  const m0 = await metrics();
  const flow = await page.evaluate(
    ([events, gap]) =>
      new Promise((resolve) => {
        const longTasks = [];
        const observer = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) longTasks.push(e.duration);
        });
        observer.observe({ type: 'longtask' });
        const perEvent = [];
        let sent = 0;
        let before = window.__unitRenders ?? 0;
        const started = performance.now();
        const timer = setInterval(() => {
          const now = window.__unitRenders ?? 0;
          if (sent > 0) perEvent.push(now - before);
          before = now;
          if (sent === events) {
            clearInterval(timer);
            requestAnimationFrame(() =>
              setTimeout(() => {
                observer.disconnect();
                resolve({ perEvent, longTasks, elapsed: performance.now() - started });
              }, 0),
            );
            return;
          }
          sent += 1;
          window.__mock.emit('hub-progress', { id: 'bench-2', phase: 'download', progress: sent / events, error: '' });
        }, gap);
      }),
    [EVENTS, EVENT_GAP_MS],
  );

  const m1 = await metrics();
  const perEventMs = (name) => (((m1[name] - m0[name]) * 1000) / EVENTS).toFixed(2);
  const total = flow.perEvent.reduce((a, b) => a + b, 0);
  const steady = flow.perEvent.slice(1);
  const fmt = (n) => n.toFixed(1);
  console.log(`products on "all":              ${PRODUCTS} (motion ${motion})`);
  console.log(`first draw of the rack:         ${fmt(firstDraw)} ms after navigation start (DOMContentLoaded ${fmt(hubLoadAt)} ms)`);
  console.log(`events sent:                    ${EVENTS} in ${fmt(flow.elapsed)} ms`);
  console.log(`ProductUnit renders, all:       ${total} (${(total / EVENTS).toFixed(2)} per event)`);
  console.log(`  first event (job starts):     ${flow.perEvent[0]}`);
  console.log(`  each later event:             min ${Math.min(...steady)}, max ${Math.max(...steady)}, mean ${(steady.reduce((a, b) => a + b, 0) / steady.length).toFixed(2)}`);
  console.log(`main thread per event:          task ${perEventMs('TaskDuration')} ms, script ${perEventMs('ScriptDuration')} ms, style ${perEventMs('RecalcStyleDuration')} ms, layout ${perEventMs('LayoutDuration')} ms`);
  const idleMs = (name) => (((idle1[name] - idle0[name]) * 1000) / 3).toFixed(1);
  console.log(`main thread per second, idle:   task ${idleMs('TaskDuration')} ms, style ${idleMs('RecalcStyleDuration')} ms; long tasks ${(idleLongTasks.length / 3).toFixed(1)} per s`);
  console.log(`main thread per second, flow:   task ${((((m1.TaskDuration - m0.TaskDuration) * 1000) / flow.elapsed) * 1000).toFixed(1)} ms`);
  console.log(`long tasks (> 50 ms) in flow:   ${flow.longTasks.length}${flow.longTasks.length ? ` (longest ${fmt(Math.max(...flow.longTasks))} ms)` : ''}`);
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
