import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { pickCatalogText } from '../../src/app/text.js';
import {
  actionKind,
  assignTones,
  avatarInitial,
  avatarTitle,
  categoryLine,
  displayName,
  featureList,
  hasManual,
  installOutcome,
  locksWithJob,
  matchesTab,
  meterState,
  productGroup,
  segmentClass,
  shownProducts,
  statusLedClass,
  statusText,
  succeededIds,
  tabCount,
  uninstallFormats,
} from '../../src/rack/rules.js';

const CATALOG = JSON.parse(readFileSync(new URL('../../../src/catalog/catalog.json', import.meta.url), 'utf8'));

const P = (id, kind, status, more = {}) => ({ id, kind, status, soon: false, installed: null, ...more });
const INSTALLED = { version: '1.0.0', locations: [{ format: 'VST3', path: 'C:\\x', version: '1.0.0' }] };

const products = [
  P('a', 'plugin', 'installed', { installed: INSTALLED }),
  P('b', 'plugin', 'unreleased'),
  P('c', 'app', 'available'),
  P('d', 'plugin', 'available', { soon: true }),
  P('e', 'app', 'update', { installed: INSTALLED }),
  P('f', 'plugin', 'offline'),
];

describe('tabs', () => {
  it.each([
    [{ soon: true, status: 'available', kind: 'app' }, 'soon'],
    [{ soon: false, status: 'unreleased', kind: 'plugin' }, 'soon'],
    [{ soon: false, status: 'offline', kind: 'plugin' }, 'plugin'],
    [{ soon: 'yes', status: 'installed', kind: 'app' }, 'app'],
    [{ kind: 'widget' }, 'widget'],
    [null, undefined],
  ])('productGroup(%j) is %j', (p, group) => {
    expect(productGroup(p)).toBe(group);
  });

  it.each([
    ['all', ['a', 'c', 'e', 'f', 'b', 'd'], 6],
    ['plugin', ['a', 'f'], 2],
    ['app', ['c', 'e'], 2],
    ['soon', ['b', 'd'], 2],
    ['rack', ['a', 'e'], 2],
    ['settings', [], 0],
  ])('tab %s shows %j and counts %d', (tab, ids, count) => {
    expect(shownProducts(products, tab).map((p) => p.id)).toEqual(ids);
    expect(tabCount(products, tab)).toBe(count);
    for (const p of products) expect(matchesTab(p, tab)).toBe(ids.includes(p.id));
  });

  it('counts nothing without a view and skips entries that are not objects', () => {
    expect(tabCount(undefined, 'all')).toBe(0);
    expect(shownProducts([null, 7, P('x', 'app', 'available')], 'all').map((p) => p.id)).toEqual(['x']);
    expect(tabCount([null, 7, P('x', 'app', 'available')], 'all')).toBe(1);
  });
});

describe('tones', () => {
  it.each([
    [['A', 'ovlen-glue', 'C', 'D'], ['cream', 'silver', 'cream', 'silver']],
    [['A', 'B', 'C'], ['silver', 'cream', 'silver']],
    [['ovlen-glue', 'ovlen-meter', 'ovlen-multitrack', 'ovlen-vocal', 'ovlen-degrees'], ['silver', 'black', 'slate', 'cream', 'oxblood']],
    [['ovlen-glue', 'ovlen-glue'], ['silver', 'cream']],
    [['A', 'ovlen-glue', 'ovlen-glue'], ['cream', 'silver', 'cream']],
    [[], []],
  ])('assignTones(%j) gives %j', (ids, tones) => {
    expect(assignTones(ids)).toEqual(tones);
  });

  it('the compiled-in catalog on "all" and on every tab: neighbours never share a tone', () => {
    const views = CATALOG.products.map((p) => ({ ...p, soon: p.soon === true, status: p.soon ? 'unreleased' : 'available', installed: null }));
    const all = shownProducts(views, 'all').map((p) => p.id);
    expect(all).toEqual(['ovlen-glue', 'ovlen-meter', 'ovlen-multitrack', 'ovlen-vocal', 'ovlen-degrees']);
    expect(assignTones(all)).toEqual(['silver', 'black', 'slate', 'cream', 'oxblood']);
    for (const tab of ['plugin', 'app', 'soon']) {
      const tones = assignTones(shownProducts(views, tab).map((p) => p.id));
      for (let i = 1; i < tones.length; i += 1) expect(tones[i]).not.toBe(tones[i - 1]);
    }
  });
});

describe('engraving', () => {
  it.each([
    ['Ovlen Glue', 'GLUE'],
    ['oVLEN  Meter', 'METER'],
    ['OvlenMeter', 'OVLENMETER'],
    ['Ovlen\tđộ lớn', 'ĐỘ LỚN'],
    ['My Ovlen Glue', 'MY OVLEN GLUE'],
    ['Ovlen Ovlen x', 'OVLEN X'],
    ['straße', 'STRASSE'],
    ['', ''],
    [undefined, ''],
    [42, '42'],
  ])('displayName of %j is %j', (name, shown) => {
    expect(displayName({ name })).toBe(shown);
  });

  const pick = (lang) => (t) => pickCatalogText(lang, t);
  it.each([
    ['en', { vi: 'Nén', en: 'Mix-bus compressor' }, ['VST3', 'AU'], 'MIX-BUS COMPRESSOR · VST3 · AU'],
    ['vi', { vi: 'Đo độ lớn', en: 'Loudness' }, [], 'ĐO ĐỘ LỚN'],
    ['vi', { vi: '', en: '' }, ['vst3', 'AAX'], ' · vst3 · AAX'],
    ['en', undefined, undefined, ''],
    ['en', { en: 'x' }, 'VST3', 'X'],
  ])('category line in %s of %j with %j', (lang, category, formats, line) => {
    expect(categoryLine({ category, formats }, pick(lang))).toBe(line);
  });

  it.each([
    [{ name: 'mai', email: 'x@y' }, 'M', 'mai x@y'],
    [{ name: '', email: 'trang@example.com' }, 'T', 'trang@example.com'],
    [{ email: 'élan@example.com' }, 'É', 'élan@example.com'],
    [{ name: '😀 Mai', email: 'a@b' }, '😀', '😀 Mai a@b'],
    [{}, '', ''],
  ])('avatar of %j: %j titled %j', (account, initial, title) => {
    expect(avatarInitial(account)).toBe(initial);
    expect(avatarTitle(account)).toBe(title);
  });
});

describe('line meter', () => {
  it.each([
    [{ phase: 'download', progress: 0 }, 0, false, false],
    [{ phase: 'download', progress: 0.5 }, 18, false, false],
    [{ phase: 'download', progress: 1 }, 35, false, false],
    [{ phase: 'download', progress: 7 }, 35, false, false],
    [{ phase: 'download', progress: -1 }, 35, true, false],
    [{ phase: 'download', progress: Number.NaN }, 35, true, false],
    [{ phase: 'download', progress: '0.5' }, 35, true, false],
    [{ phase: 'install', progress: -1 }, 35, true, false],
    [{ phase: 'install', progress: 0.5 }, 35, true, false],
    [{ phase: 'done', progress: 1 }, 36, false, true],
  ])('%j lights %d (busy %s, done %s)', (entry, lit, busy, done) => {
    expect(meterState(entry)).toEqual({ lit, busy, done });
  });

  it('colours segments by position', () => {
    const classes = Array.from({ length: 36 }, (_, i) => segmentClass(i, 30));
    expect(classes.slice(0, 27).every((c) => c === 'ok on')).toBe(true);
    expect(classes.slice(27, 30)).toEqual(['hot on', 'hot on', 'hot on']);
    expect(classes.slice(30, 35).every((c) => c === 'hot')).toBe(true);
    expect(classes[35]).toBe('clip');
    expect(segmentClass(35, 36)).toBe('clip on');
  });
});

describe('status', () => {
  const en = (vi, e) => e;
  const vi = (v) => v;
  const latest = { version: '2.0.0', notes: '', url: 'https://x' };
  const plugin = { kind: 'plugin', installed: INSTALLED, latest };
  it.each([
    [{ ...plugin, status: 'installed' }, { phase: 'download', progress: 0.5 }, 'Downloading 50%', 'Đang tải 50%'],
    [{ ...plugin, status: 'installed' }, { phase: 'download', progress: 0.005 }, 'Downloading 1%', 'Đang tải 1%'],
    [{ ...plugin, status: 'installed' }, { phase: 'download', progress: -1 }, 'Downloading…', 'Đang tải…'],
    [{ ...plugin, status: 'installed', latest: null }, { phase: 'install', progress: -1 }, 'Removing…', 'Đang gỡ…'],
    [{ ...plugin, status: 'installed' }, { phase: 'install', progress: -1 }, 'Installing… (enter your computer password if asked)', 'Đang cài… (nhập mật khẩu máy nếu được hỏi)'],
    [{ ...plugin, status: 'update' }, { phase: 'done', progress: 1 }, '2.0.0 available · you have 1.0.0', 'Có bản 2.0.0 · đang dùng 1.0.0'],
    [{ ...plugin, status: 'installed' }, { phase: 'error' }, 'Installed · v1.0.0', 'Đã cài · v1.0.0'],
    [{ ...plugin, status: 'installed', installed: { version: '', locations: [] } }, undefined, 'Installed', 'Đã cài'],
    [{ kind: 'app', status: 'available', installed: null, latest }, undefined, 'v2.0.0 · not installed', 'Bản 2.0.0 · chưa cài'],
    [{ status: 'offline', latest: null }, undefined, "Couldn't check for versions (offline)", 'Không kiểm tra được bản mới (mất mạng)'],
    [{ status: 'unreleased', latest: { version: '1', url: '' } }, undefined, 'Not available for this computer yet', 'Chưa có bản cho máy này'],
    [{ status: 'unreleased', latest: null }, undefined, 'Coming soon', 'Sắp ra mắt'],
    [{ status: 'weird' }, undefined, 'Coming soon', 'Sắp ra mắt'],
    [{ status: 'update', latest: null, installed: null }, undefined, ' available · you have ', 'Có bản  · đang dùng '],
  ])('%j with %j', (p, entry, english, vietnamese) => {
    expect(statusText(p, entry, en)).toBe(english);
    expect(statusText(p, entry, vi)).toBe(vietnamese);
  });

  it.each([
    [{ status: 'update', installed: INSTALLED }, undefined, 'led hot', 'update'],
    [{ status: 'update', installed: INSTALLED }, { phase: 'install' }, 'led hot', 'busy'],
    [{ status: 'available' }, { phase: 'done' }, 'led', 'install'],
    [{ status: 'installed', kind: 'app', installed: INSTALLED }, undefined, 'led ok', 'open'],
    [{ status: 'installed', kind: 'plugin', installed: INSTALLED }, { phase: 'error' }, 'led ok', 'uptodate'],
    [{ status: 'offline' }, undefined, 'led', 'offline'],
    [{ status: 'unreleased' }, undefined, 'led', 'soon'],
    [{}, undefined, 'led', 'soon'],
  ])('%j with %j: %s, action %s', (p, entry, led, action) => {
    expect(statusLedClass(p)).toBe(led);
    expect(actionKind(p, entry)).toBe(action);
  });

  it.each([
    ['update', false, true],
    ['available', false, true],
    ['installed', false, false],
    ['installed', true, true],
    ['offline', false, false],
    [undefined, false, false],
  ])('a unit of status %s (drawer open %s) locks with a job: %s', (status, open, locks) => {
    expect(locksWithJob({ status }, open)).toBe(locks);
  });

  it('drawer helpers', () => {
    expect(featureList({ features: { vi: [], en: ['a'] } }, 'vi')).toEqual(['a']);
    expect(featureList({ features: { vi: ['v'], en: ['a'] } }, 'en')).toEqual(['a']);
    expect(featureList({}, 'en')).toEqual([]);
    expect(hasManual({ manual: { vi: '', en: 'https://m' } })).toBe(true);
    expect(hasManual({ manual: { vi: '', en: '' } })).toBe(false);
    expect(hasManual({})).toBe(false);
    expect(uninstallFormats({ installed: { locations: [{ format: 'VST3' }, { format: 'AAX' }, { format: 'VST3' }] } })).toBe('VST3, AAX, VST3');
    expect(uninstallFormats({ installed: { version: '' } })).toBe('');
  });
});

describe('install outcome', () => {
  const names = { g: 'Ovlen Glue', m: 'Ovlen Meter' };
  const nameOf = (id) => names[id] ?? String(id);
  const err = (code) => `<${code}>`;
  const t = (vi, en) => en;
  it.each([
    [[], { text: 'Done. Restart your DAW (or rescan plugins) to load the new version.', bad: false }],
    [[['g', 'network'], ['m', 'cancelled']], { text: 'Ovlen Glue: <network>', bad: true }],
    [[['g', 'network'], ['x', 'disk']], { text: 'Ovlen Glue: <network> · x: <disk>', bad: true }],
    [[['m', 'cancelled']], { text: '<cancelled>', bad: false }],
    [null, { text: 'Done. Restart your DAW (or rescan plugins) to load the new version.', bad: false }],
  ])('failures %j', (failures, toast) => {
    expect(installOutcome(failures, nameOf, err, t)).toEqual(toast);
  });

  it('succeeded ids are those without a failure', () => {
    expect(succeededIds(['g', 'm'], [['m', 'cancelled']])).toEqual(['g']);
    expect(succeededIds(['g'], 'nonsense')).toEqual(['g']);
  });
});
