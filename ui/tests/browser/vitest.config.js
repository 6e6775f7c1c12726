import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['tests/browser/**/*.test.js'],
    environment: 'node',
    globalSetup: ['tests/browser/setup.js'],
    // Every test has a browser context of its own, so tests run side by side.
    sequence: { concurrent: true },
    maxConcurrency: 3,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
