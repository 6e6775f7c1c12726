// The page's three keys in the web view's local storage. A storage that
// throws (full, or switched off) behaves as an empty one.

export const LANG_KEY = 'ovlen-hub-lang';
export const MOTION_KEY = 'ovlen-hub-motion';
export const PROFILE_PENDING_KEY = 'ovlen-hub-profile-pending';

export function readKey(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key, value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // nothing to do: the value stays in memory only
  }
}

export function removeKey(key) {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // nothing to do
  }
}

// Language, first run and motion as the stored values give them.
export function initialSettings(stored = readKey) {
  const lang = stored(LANG_KEY);
  const hasLang = typeof lang === 'string' && lang !== '';
  return {
    language: hasLang ? lang : 'vi',
    firstRun: !hasLang,
    motion: stored(MOTION_KEY) !== 'off',
  };
}
