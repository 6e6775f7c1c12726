// Picking texts by the page language. Every fixed text of the page is a
// Vietnamese / English pair written where it is shown.

export function isEnglish(language) {
  return language === 'en';
}

export function pickText(language, vietnamese, english) {
  return isEnglish(language) ? english : vietnamese;
}

function filled(value) {
  return typeof value === 'string' && value !== '';
}

// A catalog text {vi, en}: the page language's text, else the other one.
export function pickCatalogText(language, text) {
  const vi = text?.vi;
  const en = text?.en;
  if (isEnglish(language)) return filled(en) ? en : filled(vi) ? vi : '';
  return filled(vi) ? vi : filled(en) ? en : '';
}

// A catalog text list {vi: [...], en: [...]}: chosen by list the same way.
export function pickCatalogList(language, list) {
  const vi = Array.isArray(list?.vi) ? list.vi : [];
  const en = Array.isArray(list?.en) ? list.en : [];
  if (isEnglish(language)) return en.length ? en : vi;
  return vi.length ? vi : en;
}
