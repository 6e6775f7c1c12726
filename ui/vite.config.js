import { defineConfig } from 'vite';

// The page is served by the program from its embedded copy of dist/, so every
// file keeps its own name (no inlined fonts or images) and the asset keys stay
// "[name]-[hash][extname]" under /assets/.
export default defineConfig({
  base: '/',
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    reportCompressedSize: false,
  },
  test: {
    include: ['tests/unit/**/*.test.js'],
    environment: 'node',
  },
});
