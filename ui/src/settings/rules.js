import { pickText } from '../app/text.js';

// The pure rules of the settings screen.

const str = (v) => (typeof v === 'string' ? v : '');

// The account's name, or the part of its e-mail address before the first "@".
export function accountName(account) {
  const name = str(account?.name);
  if (name !== '') return name;
  const email = str(account?.email);
  const at = email.indexOf('@');
  return at < 0 ? email : email.slice(0, at);
}

// The line under the program's version: the first rule that holds.
export function versionLine(updateCheck, foundUpdate, language) {
  if (updateCheck === 'latest') return pickText(language, 'Đang dùng bản mới nhất.', "You're up to date.");
  if (updateCheck === 'error') {
    return pickText(
      language,
      'Chưa kiểm tra được (máy chủ chưa có bản Hub hoặc mất mạng).',
      "Couldn't check (no Hub release yet, or offline).",
    );
  }
  if (foundUpdate) {
    const version = str(foundUpdate.version);
    return pickText(language, `Có bản ${version}.`, `${version} is available.`);
  }
  return '';
}

const SOURCE_LABELS = {
  dev: ['file thử nghiệm', 'test file'],
  cache: ['bản lưu lần trước (đang ngoại tuyến)', 'saved copy (offline)'],
  bundled: ['bản có sẵn trong app', 'built-in list'],
};

// The catalog-source hint, or null when there is none to show.
export function sourceHint(hubView, language) {
  if (!hubView || hubView.source === 'online') return null;
  const source = str(hubView.source);
  const label = Object.hasOwn(SOURCE_LABELS, source) ? pickText(language, ...SOURCE_LABELS[source]) : source;
  return pickText(language, 'Danh mục sản phẩm: ', 'Product list: ') + label;
}

export function updateStripText(version, language) {
  return pickText(language, `OVLEN HUB ${str(version)} ĐÃ CÓ`, `OVLEN HUB ${str(version)} AVAILABLE`);
}

// The caption of the web-site link: the host of the site's address, without a
// leading "www.". A text that is no address is shown as it is.
export function websiteCaption(url) {
  let host;
  try {
    host = new URL(url).hostname;
  } catch {
    return str(url);
  }
  return host.startsWith('www.') ? host.slice(4) : host;
}
