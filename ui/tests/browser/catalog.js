import { readFileSync } from 'node:fs';

// The compiled-in catalog's five products as the native side sends them:
// the mix-bus plug-in installed, the meter with an update, the multitrack
// app offline, the vocal plug-in and the songwriting app coming soon.
const CATALOG = JSON.parse(readFileSync(new URL('../../../src/catalog/catalog.json', import.meta.url), 'utf8'));
const base = Object.fromEntries(CATALOG.products.map((p) => [p.id, p]));

const TEXT = { vi: '', en: '' };
function view(id, more) {
  const p = base[id];
  return {
    icon: '',
    color: '',
    category: TEXT,
    tagline: TEXT,
    description: TEXT,
    formats: [],
    soon: false,
    aax_shipped: false,
    features: { vi: [], en: [] },
    manual: TEXT,
    ...p,
    latest: null,
    latest_error: '',
    installed: null,
    ...more,
  };
}

const LATEST = (version, notes = '') => ({ version, notes, url: `https://example.com/${version}.exe` });
const PLUGIN_DIR = 'C:\\Program Files\\Common Files';

export const GLUE = view('ovlen-glue', {
  status: 'installed',
  latest: LATEST('1.4.0', 'Sidechain filter\nLower CPU use.'),
  installed: {
    version: '1.4.0',
    locations: [
      { format: 'VST3', path: `${PLUGIN_DIR}\\VST3\\Ovlen Glue.vst3`, version: '1.4.0' },
      { format: 'AAX', path: `${PLUGIN_DIR}\\Avid\\Audio\\Plug-Ins\\Ovlen Glue.aaxplugin`, version: '1.4.0' },
    ],
  },
});
export const METER = view('ovlen-meter', {
  status: 'update',
  latest: LATEST('2.1.0', 'True-peak readout.'),
  installed: { version: '2.0.3', locations: [{ format: 'VST3', path: `${PLUGIN_DIR}\\VST3\\Ovlen Meter.vst3`, version: '2.0.3' }] },
});
export const MULTITRACK = view('ovlen-multitrack', { status: 'offline', latest_error: 'network' });
export const VOCAL = view('ovlen-vocal', { status: 'unreleased' });
export const DEGREES = view('ovlen-degrees', { status: 'unreleased' });

export function hubView(products = [GLUE, VOCAL, METER, MULTITRACK, DEGREES]) {
  return { source: 'online', os: 'windows', hub_version: '1.2.9', products };
}
