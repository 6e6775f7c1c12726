import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Pages open at once: three where the cores allow, one on a two-core machine
// (the cores this process may use, e.g. under taskset).
const pages = Math.max(1, Math.min(3, availableParallelism() - 1));

export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['tests/browser/**/*.test.js'],
    environment: 'node',
    globalSetup: ['tests/browser/setup.js'],
    // Every test has a browser context of its own, so tests run side by side,
    // at most `pages` at once: the files run one after another (one browser for
    // all of them; on a busy machine pages of several files at once time out).
    sequence: { concurrent: true },
    maxConcurrency: pages,
    fileParallelism: false,
    // Limits for a loaded machine (CI builds beside these tests); a test that
    // still fails runs once more, and the report shows both runs.
    testTimeout: 120000,
    hookTimeout: 120000,
    retry: 1,
  },
});
