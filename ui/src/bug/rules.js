import { pickText } from '../app/text.js';

// The pure rules of the bug-report dialog.

export const MAX_SCREENSHOTS = 3;
// 1.2 MiB: a file of up to this many bytes goes out as it is.
export const SCREENSHOT_SIZE_LIMIT = 1.2 * 1024 * 1024;
export const MAX_SCREENSHOT_SIDE = 1800;
export const JPEG_QUALITY = 0.85;
export const MESSAGE_LIMIT = 5000;

const str = (v) => (typeof v === 'string' ? v : '');

// The program itself, then every installed product of the view in its order.
export function bugTargets(hubView) {
  const targets = [{ id: 'hub', name: 'Ovlen Hub', version: str(hubView?.hub_version) }];
  const products = Array.isArray(hubView?.products) ? hubView.products : [];
  for (const p of products) {
    if (!p || !p.installed) continue;
    targets.push({ id: p.id, name: str(p.name), version: str(p.installed.version) });
  }
  return targets;
}

// The target of the selected id, or the program itself when it is gone.
export function selectedTarget(targets, id) {
  return targets.find((t) => t.id === id) ?? targets[0];
}

export function targetLabel(target) {
  return target.version ? `${target.name} ${target.version}` : target.name;
}

// The `extra` of a report: the installed versions, in the language of now.
export function versionsExtra(targets, include, language) {
  if (!include) return '';
  const line = targets
    .filter((t) => t.version)
    .map((t) => `${t.name} ${t.version}`)
    .join(', ');
  return line ? pickText(language, 'Đã cài: ', 'Installed: ') + line : '';
}

export function isImage(file) {
  return str(file?.type).startsWith('image/');
}

// The files of one intake that are taken: images only, up to the free slots.
export function takenFiles(files, attached) {
  const free = Math.max(0, MAX_SCREENSHOTS - attached);
  return Array.from(files ?? []).filter(isImage).slice(0, free);
}

export function needsRedraw(size) {
  return size > SCREENSHOT_SIZE_LIMIT;
}

// The size of a redrawn image: the longest side at most 1800 px, never larger.
export function redrawSize(width, height) {
  const scale = Math.min(1, MAX_SCREENSHOT_SIDE / Math.max(width, height));
  return { width: Math.floor(width * scale + 0.5), height: Math.floor(height * scale + 0.5) };
}

export function screenshotName(name, redrawn) {
  if (str(name) !== '') return name;
  return redrawn ? 'screenshot.jpg' : 'screenshot.png';
}

// The Base64 part of a data address: after its first comma, or nothing.
export function base64Part(dataUrl) {
  const s = str(dataUrl);
  const comma = s.indexOf(',');
  return comma < 0 ? '' : s.slice(comma + 1);
}

export function sendErrorText(error, language) {
  return String(error) === 'network'
    ? pickText(language, 'Không gửi được: kiểm tra mạng rồi thử lại.', "Couldn't send: check your connection and try again.")
    : pickText(language, 'Không gửi được, thử lại sau ít phút nhé.', "Couldn't send, please try again in a few minutes.");
}

export function sentToastText(id, language) {
  const reportId = str(id);
  return reportId
    ? pickText(language, `Đã gửi báo lỗi (${reportId}). Cảm ơn bạn!`, `Report sent (${reportId}). Thank you!`)
    : pickText(language, 'Đã gửi báo lỗi. Cảm ơn bạn!', 'Report sent. Thank you!');
}
