import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['tests/browser/**/*.test.js'],
    environment: 'node',
    globalSetup: ['tests/browser/setup.js'],
    // Every test has a browser context of its own, so tests run side by side,
    // at most three at once: the files run one after another (one browser for
    // all of them; on a busy machine pages of several files at once time out).
    sequence: { concurrent: true },
    maxConcurrency: 3,
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
