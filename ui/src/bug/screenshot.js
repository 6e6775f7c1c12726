import { JPEG_QUALITY, base64Part, isImage, needsRedraw, redrawSize, screenshotName } from './rules.js';

function readDataUrl(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(blob);
  });
}

function decode(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('decode failed'));
    img.src = url;
  });
}

// One attached image: small files as they are, larger ones redrawn as JPEG
// with the longest side at most 1800 px. Null for a file that is no image;
// rejects when the file cannot be read or decoded.
export async function prepareScreenshot(file) {
  if (!isImage(file)) return null;
  const url = URL.createObjectURL(file);
  try {
    if (!needsRedraw(file.size)) {
      const data = base64Part(await readDataUrl(file));
      return { name: screenshotName(file.name, false), mime: file.type, data, url };
    }
    const img = await decode(url);
    const size = redrawSize(img.naturalWidth, img.naturalHeight);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    canvas.getContext('2d').drawImage(img, 0, 0, size.width, size.height);
    const data = base64Part(canvas.toDataURL('image/jpeg', JPEG_QUALITY));
    if (!data) throw new Error('encode failed');
    return { name: screenshotName(file.name, true), mime: 'image/jpeg', data, url };
  } catch (e) {
    URL.revokeObjectURL(url);
    throw e;
  }
}
