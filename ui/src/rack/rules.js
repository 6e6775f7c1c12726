// Pure rules of the rack: which products a tab shows, face-plate tones, the
// engraved name and category line, status texts and the line meter. Catalog
// values may be missing or of the wrong type: every rule answers something.

export const TAB_KEYS = ['all', 'plugin', 'app', 'soon', 'rack'];

export const TONE_PALETTE = ['silver', 'cream', 'slate', 'oxblood', 'green', 'black'];
export const DARK_TONES = ['slate', 'oxblood', 'green', 'black'];

// Keyed by the compiled-in catalog's ids; the panel art picks its screens by
// the same ids.
export const PRODUCT_IDS = {
  glue: 'ovlen-glue',
  vocal: 'ovlen-vocal',
  meter: 'ovlen-meter',
  multitrack: 'ovlen-multitrack',
  degrees: 'ovlen-degrees',
};

export const PREFERRED_TONES = {
  [PRODUCT_IDS.glue]: 'silver',
  [PRODUCT_IDS.vocal]: 'cream',
  [PRODUCT_IDS.meter]: 'black',
  [PRODUCT_IDS.multitrack]: 'slate',
  [PRODUCT_IDS.degrees]: 'oxblood',
};

export function text(value) {
  return typeof value === 'string' ? value : value == null ? '' : String(value);
}

export function list(value) {
  return Array.isArray(value) ? value : [];
}

export function productGroup(p) {
  if (p?.soon === true || p?.status === 'unreleased') return 'soon';
  return p?.kind;
}

export function matchesTab(p, key) {
  if (key === 'all') return true;
  if (key === 'rack') return p?.installed != null;
  return productGroup(p) === key;
}

// The entries of a product list that are records at all.
function records(products) {
  return list(products).filter((p) => p !== null && typeof p === 'object');
}

export function tabCount(products, key) {
  let n = 0;
  for (const p of records(products)) if (matchesTab(p, key)) n += 1;
  return n;
}

// On "all" the released products come first, then the coming ones; every
// other tab keeps catalog order.
export function shownProducts(products, tab) {
  const all = records(products);
  if (tab === 'all') {
    const soon = all.filter((p) => productGroup(p) === 'soon');
    return all.filter((p) => productGroup(p) !== 'soon').concat(soon);
  }
  return all.filter((p) => matchesTab(p, tab));
}

function preferredTone(id) {
  return Object.prototype.hasOwnProperty.call(PREFERRED_TONES, id) ? PREFERRED_TONES[id] : undefined;
}

// One tone per id, from the top down: a unit takes its own preferred tone
// unless the unit above has it; otherwise the first palette tone that is not
// the tone above, the preferred tone below, or its own.
export function assignTones(ids) {
  const tones = [];
  const all = list(ids);
  for (let i = 0; i < all.length; i += 1) {
    const prev = i > 0 ? tones[i - 1] : undefined;
    const own = preferredTone(all[i]);
    const next = i + 1 < all.length ? preferredTone(all[i + 1]) : undefined;
    if (own !== undefined && own !== prev) {
      tones.push(own);
      continue;
    }
    const free = TONE_PALETTE.find((tone) => tone !== prev && tone !== next && tone !== own);
    tones.push(free ?? 'silver');
  }
  return tones;
}

export function isDarkTone(tone) {
  return DARK_TONES.includes(tone);
}

export function displayName(p) {
  return text(p?.name).replace(/^ovlen\s+/i, '').toUpperCase();
}

export function categoryLine(p, pickCatalogText) {
  const category = pickCatalogText(p?.category).toUpperCase();
  const formats = list(p?.formats).map(text);
  return formats.length ? `${category} · ${formats.join(' · ')}` : category;
}

export function avatarInitial(account) {
  const name = text(account?.name);
  const first = [...(name !== '' ? name : text(account?.email))][0] ?? '';
  return first.toUpperCase();
}

export function avatarTitle(account) {
  return `${text(account?.name)} ${text(account?.email)}`.trim();
}

// ---- progress entries ----

export function isBusy(entry) {
  return entry?.phase === 'download' || entry?.phase === 'install';
}

export function anyBusy(progress) {
  for (const entry of progress.values()) if (isBusy(entry)) return true;
  return false;
}

// A download's fraction, clamped to 0..1; null when the size is unknown (a
// negative value, or anything that is not a number).
export function fraction(entry) {
  const value = entry?.progress;
  if (typeof value !== 'number' || Number.isNaN(value) || value < 0) return null;
  return Math.min(value, 1);
}

export const METER_SEGMENTS = 36;
const HOT_FROM = Math.round(METER_SEGMENTS * 0.75); // 27

export function meterState(entry) {
  const done = entry?.phase === 'done';
  const f = entry?.phase === 'download' ? fraction(entry) : null;
  const downloading = f !== null;
  const lit = done ? METER_SEGMENTS : downloading ? Math.round(f * (METER_SEGMENTS - 1)) : METER_SEGMENTS - 1;
  return { lit, busy: !downloading && !done, done };
}

export function segmentClass(index, lit) {
  const kind = index === METER_SEGMENTS - 1 ? 'clip' : index >= HOT_FROM ? 'hot' : 'ok';
  return index < lit ? `${kind} on` : kind;
}

// ---- status and action ----

export function statusLedClass(p) {
  if (p?.status === 'update') return 'led hot';
  if (p?.installed != null) return 'led ok';
  return 'led';
}

export function statusText(p, entry, t) {
  const latest = text(p?.latest?.version);
  const installed = text(p?.installed?.version);
  if (entry?.phase === 'download') {
    const f = fraction(entry);
    return f === null ? t('Đang tải…', 'Downloading…') : t(`Đang tải ${Math.round(f * 100)}%`, `Downloading ${Math.round(f * 100)}%`);
  }
  if (entry?.phase === 'install') {
    if (p?.installed != null && p?.latest == null) return t('Đang gỡ…', 'Removing…');
    return t('Đang cài… (nhập mật khẩu máy nếu được hỏi)', 'Installing… (enter your computer password if asked)');
  }
  switch (p?.status) {
    case 'update':
      return t(`Có bản ${latest} · đang dùng ${installed}`, `${latest} available · you have ${installed}`);
    case 'installed':
      return installed ? t(`Đã cài · v${installed}`, `Installed · v${installed}`) : t('Đã cài', 'Installed');
    case 'available':
      return t(`Bản ${latest} · chưa cài`, `v${latest} · not installed`);
    case 'offline':
      return t('Không kiểm tra được bản mới (mất mạng)', "Couldn't check for versions (offline)");
    default:
      if (p?.latest != null && text(p.latest.url) === '') return t('Chưa có bản cho máy này', 'Not available for this computer yet');
      return t('Sắp ra mắt', 'Coming soon');
  }
}

// Which action control a unit shows: "busy", "update", "install", "open",
// "uptodate", "offline" or "soon".
export function actionKind(p, entry) {
  if (isBusy(entry)) return 'busy';
  if (p?.status === 'update') return 'update';
  if (p?.status === 'available') return 'install';
  if (p?.installed != null) return p?.kind === 'app' ? 'open' : 'uptodate';
  if (p?.status === 'offline') return 'offline';
  return 'soon';
}

// Whether a unit has a control that a running job disables: the install and
// update controls, and in an open drawer reinstall and uninstall. Other units
// are not redrawn when a job starts or ends.
export function locksWithJob(p, open) {
  return open || p?.status === 'update' || p?.status === 'available';
}

export function featureList(p, language) {
  const vi = list(p?.features?.vi);
  const en = list(p?.features?.en);
  if (language === 'en') return en.length ? en : vi;
  return vi.length ? vi : en;
}

export function hasManual(p) {
  const manual = p?.manual;
  return manual != null && (text(manual.vi) !== '' || text(manual.en) !== '');
}

export function locations(p) {
  return list(p?.installed?.locations).filter((l) => l && typeof l === 'object');
}

export function uninstallFormats(p) {
  return locations(p)
    .map((l) => text(l.format))
    .join(', ');
}

// The toast after hub_install answered with its failures: {text, bad}.
// `nameOf` gives a product's catalog name (the id when it is not known).
export function installOutcome(failures, nameOf, errorText, t) {
  const all = list(failures).map((f) => (Array.isArray(f) ? f : [undefined, f]));
  const shown = all.filter(([, code]) => text(code) !== 'cancelled');
  if (shown.length) return { text: shown.map(([id, code]) => `${nameOf(id)}: ${errorText(text(code))}`).join(' · '), bad: true };
  if (all.length) return { text: errorText('cancelled'), bad: false };
  return {
    text: t(
      'Cài đặt xong. Mở lại DAW (hoặc quét lại plugin) để thấy bản mới.',
      'Done. Restart your DAW (or rescan plugins) to load the new version.',
    ),
    bad: false,
  };
}

export function succeededIds(ids, failures) {
  const failed = new Set(list(failures).map((f) => (Array.isArray(f) ? f[0] : undefined)));
  return ids.filter((id) => !failed.has(id));
}
