import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startStaticServer } from './server.js';

// One browser (Debian's Chromium, never a downloaded one) and one server of
// the built page for every browser test file.
export default async function setup(project) {
  // npm test builds the page into a folder of its own, so that it never
  // rewrites dist/ under another build.
  const dist = fileURLToPath(new URL('../../test-results/dist', import.meta.url));
  if (!existsSync(`${dist}/index.html`)) throw new Error('build the page first (npm test does)');
  const sources = fileURLToPath(new URL('../../src', import.meta.url));
  const server = await startStaticServer(dist, { sources });
  const browser = await chromium.launchServer({
    executablePath: process.env.OVLEN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  project.provide('baseUrl', server.url);
  project.provide('wsEndpoint', browser.wsEndpoint());
  return async () => {
    await browser.close();
    await server.close();
  };
}
