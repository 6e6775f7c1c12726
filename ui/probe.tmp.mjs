import { chromium } from 'playwright-core';
import { startStaticServer } from './tests/browser/server.js';
const server = await startStaticServer(process.cwd() + '/dist');
const variants = {
  base: ['--no-sandbox','--disable-gpu','--disable-quic','--no-first-run','--disable-background-networking','--disable-component-update','--disable-sync'],
  nogpuflag: ['--no-sandbox','--disable-quic','--no-first-run','--disable-background-networking','--disable-component-update','--disable-sync'],
  procs: ['--no-sandbox','--disable-gpu','--disable-quic','--no-first-run','--disable-background-networking','--disable-component-update','--disable-sync','--renderer-process-limit=1','--disable-features=site-per-process'],
};
for (const [name, args] of Object.entries(variants)) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  const times = [];
  for (let i = 0; i < 3; i++) {
    const t = Date.now();
    const ctx = await browser.newContext();
    const page = await ctx.newPage(); const tp = Date.now() - t;
    await page.goto(server.url + '/'); const tg = Date.now() - t;
    await page.waitForSelector('.login-google'); const ts = Date.now() - t;
    await ctx.close();
    times.push([tp, tg, ts]);
  }
  console.log(name, JSON.stringify(times));
  await browser.close();
}
await server.close();
