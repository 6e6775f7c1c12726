import { defineConfig } from 'vite';

// The maker's web site, which the link "website" opens: the program's build
// passes its configured address (OVLEN_WEBSITE_URL of cmake/Options.cmake,
// whose default this is) and the settings screen shows its domain.
const websiteUrl = process.env.OVLEN_WEBSITE_URL || 'https://www.ovlen.invalid/';

// The page is served by the program from its embedded copy of dist/, so every
// file keeps its own name (no inlined fonts or images) and the asset keys stay
// "[name]-[hash][extname]" under /assets/.
export default defineConfig({
  base: '/',
  define: { __OVLEN_WEBSITE_URL__: JSON.stringify(websiteUrl) },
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
