import { describe, expect, it } from 'vitest';
import { pickCatalogList, pickCatalogText, pickText } from '../../src/app/text.js';
import { initialSettings } from '../../src/app/storage.js';

describe('text picking', () => {
  it('chooses English only for "en"', () => {
    expect(pickText('en', 'Tất cả', 'All')).toBe('All');
    expect(pickText('vi', 'Tất cả', 'All')).toBe('Tất cả');
    expect(pickText('fr', 'Tất cả', 'All')).toBe('Tất cả');
  });

  it.each([
    ['en', { vi: 'Việt', en: 'Eng' }, 'Eng'],
    ['vi', { vi: 'Việt', en: 'Eng' }, 'Việt'],
    ['en', { vi: 'Việt', en: '' }, 'Việt'],
    ['vi', { vi: '', en: 'Eng' }, 'Eng'],
    ['vi', { en: 'Eng' }, 'Eng'],
    ['en', {}, ''],
    ['vi', null, ''],
    ['en', undefined, ''],
  ])('catalog text in %s of %j', (language, text, expected) => {
    expect(pickCatalogText(language, text)).toBe(expected);
  });

  it.each([
    ['en', { vi: ['a'], en: ['b', 'c'] }, ['b', 'c']],
    ['en', { vi: ['a'], en: [] }, ['a']],
    ['vi', { vi: [], en: ['b'] }, ['b']],
    ['vi', { en: ['b'] }, ['b']],
    ['vi', {}, []],
    ['en', null, []],
  ])('catalog list in %s of %j', (language, list, expected) => {
    expect(pickCatalogList(language, list)).toEqual(expected);
  });
});

describe('stored settings', () => {
  const from = (values) => (key) => (key in values ? values[key] : null);
  it.each([
    [{}, { language: 'vi', firstRun: true, motion: true }],
    [{ 'ovlen-hub-lang': '' }, { language: 'vi', firstRun: true, motion: true }],
    [{ 'ovlen-hub-lang': 'en' }, { language: 'en', firstRun: false, motion: true }],
    // an unknown language is kept as it is (and shows Vietnamese)
    [{ 'ovlen-hub-lang': 'fr' }, { language: 'fr', firstRun: false, motion: true }],
    [{ 'ovlen-hub-motion': 'off' }, { language: 'vi', firstRun: true, motion: false }],
    [{ 'ovlen-hub-motion': 'OFF' }, { language: 'vi', firstRun: true, motion: true }],
    [{ 'ovlen-hub-motion': 'on' }, { language: 'vi', firstRun: true, motion: true }],
  ])('%j', (values, expected) => {
    expect(initialSettings(from(values))).toEqual(expected);
  });
});
