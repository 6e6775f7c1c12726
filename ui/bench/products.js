// The synthetic hub view of the page benchmarks: `count` products on the tab
// "all", with every panel-art screen and every status in turn. Kept free of
// imports: the WebKitGTK benchmark (bench/page) runs its text in the page.
export function benchView(count) {
  const icons = ['bus', 'vocal', 'meter', 'eq', 'app', ''];
  const statuses = ['installed', 'update', 'available', 'offline', 'unreleased'];
  const product = (i) => {
    const status = statuses[i % statuses.length];
    const installed = status === 'installed' || status === 'update';
    return {
      id: `bench-${i}`,
      name: `Ovlen Bench ${i}`,
      kind: i % 3 === 0 ? 'app' : 'plugin',
      icon: icons[i % icons.length],
      category: { vi: 'Thử', en: 'Bench' },
      tagline: { vi: '', en: '' },
      description: { vi: '', en: '' },
      formats: ['VST3'],
      soon: false,
      features: { vi: [], en: [] },
      manual: { vi: '', en: '' },
      latest: status === 'offline' || status === 'unreleased' ? null : { version: '2.0.0', notes: '', url: 'https://example.com/x' },
      latest_error: status === 'offline' ? 'network' : '',
      installed: installed ? { version: '1.0.0', locations: [{ format: 'VST3', path: `C:\\VST3\\b${i}.vst3`, version: '1.0.0' }] } : null,
      status,
    };
  };
  return { source: 'bundled', os: 'windows', hub_version: '1.2.9', products: Array.from({ length: count }, (_, i) => product(i)) };
}
