import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['tests/browser/**/*.test.js'],
    environment: 'node',
    globalSetup: ['tests/browser/setup.js'],
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
