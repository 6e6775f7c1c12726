import { describe, expect, it } from 'vitest';
import { accountName, sourceHint, updateStripText, versionLine, websiteCaption } from '../../src/settings/rules.js';

describe('version line', () => {
  const found = { version: '1.3.0' };
  it.each([
    ['latest', found, 'en', "You're up to date."],
    ['latest', null, 'vi', 'Đang dùng bản mới nhất.'],
    ['error', found, 'en', "Couldn't check (no Hub release yet, or offline)."],
    ['error', null, 'vi', 'Chưa kiểm tra được (máy chủ chưa có bản Hub hoặc mất mạng).'],
    ['', found, 'en', '1.3.0 is available.'],
    ['', found, 'vi', 'Có bản 1.3.0.'],
    ['checking', found, 'en', '1.3.0 is available.'],
    ['checking', null, 'en', ''],
    ['', null, 'vi', ''],
  ])('%j, found %j, %s', (check, update, language, line) => {
    expect(versionLine(check, update, language)).toBe(line);
  });
});

describe('catalog-source hint', () => {
  it.each([
    [{ source: 'dev' }, 'vi', 'Danh mục sản phẩm: file thử nghiệm'],
    [{ source: 'dev' }, 'en', 'Product list: test file'],
    [{ source: 'cache' }, 'vi', 'Danh mục sản phẩm: bản lưu lần trước (đang ngoại tuyến)'],
    [{ source: 'cache' }, 'en', 'Product list: saved copy (offline)'],
    [{ source: 'bundled' }, 'vi', 'Danh mục sản phẩm: bản có sẵn trong app'],
    [{ source: 'bundled' }, 'en', 'Product list: built-in list'],
    [{ source: 'mirror' }, 'en', 'Product list: mirror'],
    [{ source: 'constructor' }, 'en', 'Product list: constructor'],
    [{ source: 'online' }, 'en', null],
    [null, 'en', null],
  ])('%j in %s', (view, language, hint) => {
    expect(sourceHint(view, language)).toBe(hint);
  });
});

describe('account name', () => {
  it.each([
    [{ name: 'Mai', email: 'mai@x.com' }, 'Mai'],
    [{ name: '', email: 'mai.tran@x.com' }, 'mai.tran'],
    [{ email: 'a@b@c' }, 'a'],
    [{ name: '', email: 'plain' }, 'plain'],
  ])('%j -> %s', (account, name) => {
    expect(accountName(account)).toBe(name);
  });
});

it('update strip text', () => {
  expect(updateStripText('1.3.0', 'vi')).toBe('OVLEN HUB 1.3.0 ĐÃ CÓ');
  expect(updateStripText('1.3.0', 'en')).toBe('OVLEN HUB 1.3.0 AVAILABLE');
});

describe('website caption', () => {
  it.each([
    ['https://www.ovlen.invalid/', 'ovlen.invalid'],
    ['https://ovlen.example/', 'ovlen.example'],
    ['https://shop.Example.COM:8443/a/b?q=1#top', 'shop.example.com'],
    ['https://WWW.example.org', 'example.org'],
    ['https://www2.example.org/', 'www2.example.org'],
    ['https://www/', 'www'],
    ['not an address', 'not an address'],
    ['', ''],
  ])('%j', (url, caption) => {
    expect(websiteCaption(url)).toBe(caption);
  });
});
