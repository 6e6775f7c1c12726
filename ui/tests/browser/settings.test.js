import { describe, expect, it } from 'vitest';
import { ACCOUNT, RACK, start } from './harness.js';
import { hubView } from './catalog.js';

const UPDATE = {
  rid: 7,
  currentVersion: '1.2.9',
  version: '1.3.0',
  date: '2026-12-01T00:00:00Z',
  body: 'Fixes.',
  rawJson: {},
  available: true,
};

async function settings({ lang = 'en', view = hubView(), answers = {}, viewport } = {}) {
  const s = await start({
    viewport,
    storage: { 'ovlen-hub-lang': lang },
    answers: { account_load: { value: ACCOUNT }, hub_load: { value: view }, ...answers },
  });
  await s.shown(RACK);
  await s.page.click('.avatar-btn');
  await s.shown('.settings');
  return s;
}

// npm test builds the page for the web site https://www.example.org/ovlen/.
const WEBSITE = 'example.org';

const texts = (s, selector) => s.page.locator(selector).evaluateAll((els) => els.map((e) => e.textContent));
const versionLine = (s) => s.page.locator('.settings .panel:nth-child(3) .row .grow .muted').textContent();
const checkButton = (s) => s.page.locator('.settings button:has-text("' + 'Check for updates' + '")');

const TEXTS = {
  vi: {
    eyebrows: ['TÀI KHOẢN', 'NGÔN NGỮ', 'OVLEN HUB', 'BÁO LỖI · GÓP Ý', 'LIÊN KẾT'],
    buttons: ['Đăng xuất', 'Tiếng Việt', 'English', 'Kiểm tra cập nhật', 'Báo lỗi', WEBSITE, 'Nhóm cộng đồng', 'Quyền riêng tư'],
    muted: [
      'Đăng nhập 1 lần dùng cho mọi plugin & app Quenmar Audio trên máy này.',
      'mai.tran@example.com',
      '',
      'Gặp lỗi ở Hub, app hay plugin nào thì nhắn tụi mình, kèm ảnh chụp màn hình nếu có.',
    ],
    hints: ['Đăng xuất ở đây là đăng xuất khỏi mọi plugin trên máy.', 'Danh mục sản phẩm: bản có sẵn trong app'],
    version: 'Phiên bản 1.2.9',
  },
  en: {
    eyebrows: ['ACCOUNT', 'LANGUAGE', 'OVLEN HUB', 'BUGS · FEEDBACK', 'LINKS'],
    buttons: ['Sign out', 'Tiếng Việt', 'English', 'Check for updates', 'Report a bug', WEBSITE, 'Community group', 'Privacy'],
    muted: [
      'One sign-in for every Quenmar Audio plugin & app on this computer.',
      'mai.tran@example.com',
      '',
      'Found a bug in the Hub, an app or a plugin? Tell us, with a screenshot if you can.',
    ],
    hints: ['Signing out here signs you out of every plugin on this computer.', 'Product list: built-in list'],
    version: 'Version 1.2.9',
  },
};

describe.each(['vi', 'en'])('settings texts in %s', (lang) => {
  it('every panel, its classes, and the links', async () => {
    const s = await settings({ lang, view: { ...hubView(), source: 'bundled' } });
    const want = TEXTS[lang];
    expect(await texts(s, '.settings > .panel > .eyebrow')).toEqual(want.eyebrows);
    expect(await texts(s, '.settings button')).toEqual(want.buttons);
    expect(await texts(s, '.settings .muted')).toEqual(want.muted);
    expect(await texts(s, '.settings .hint')).toEqual(want.hints);
    expect(await s.page.locator('.settings b.num').textContent()).toBe(want.version);
    expect(await s.page.locator('.settings .avatar.big').textContent()).toBe('M');
    expect(await s.page.locator('.settings .row .grow b').first().textContent()).toBe('Mai');
    expect(await s.page.locator('.settings .seg button.on').textContent()).toBe(lang === 'en' ? 'English' : 'Tiếng Việt');
    expect(await s.page.locator('.settings .seg button i.hw-led').count()).toBe(2);
    expect(await s.page.locator('.settings .links .btn.link svg').count()).toBe(3);

    for (const key of ['website', 'facebook_group', 'privacy']) {
      const i = ['website', 'facebook_group', 'privacy'].indexOf(key);
      await s.page.locator('.settings .links button').nth(i).click();
      await s.waitForCall('open_link', i + 1);
      expect(await s.lastArgs('open_link')).toEqual({ key });
    }
    // the language segment changes every text at once
    await s.page.click(`.settings .seg button:has-text("${lang === 'en' ? 'Tiếng Việt' : 'English'}")`);
    expect(await texts(s, '.settings > .panel > .eyebrow')).toEqual(TEXTS[lang === 'en' ? 'vi' : 'en'].eyebrows);
    expect(s.errors).toEqual([]);
    await s.close();
  });
});

describe('settings screen', () => {
  it('an account without a name shows the e-mail address before "@" and its initial', async () => {
    const s = await settings({ answers: { account_load: { value: { ...ACCOUNT, name: '', email: 'quoc@example.com' } } } });
    expect(await s.page.locator('.settings .row .grow b').first().textContent()).toBe('quoc');
    expect(await s.page.locator('.settings .avatar.big').textContent()).toBe('Q');
    await s.close();
  });

  it.each([
    ['cache', 'en', ['Signing out here signs you out of every plugin on this computer.', 'Product list: saved copy (offline)']],
    ['dev', 'vi', ['Đăng xuất ở đây là đăng xuất khỏi mọi plugin trên máy.', 'Danh mục sản phẩm: file thử nghiệm']],
    ['online', 'en', ['Signing out here signs you out of every plugin on this computer.']],
  ])('catalog source %s in %s', async (source, lang, hints) => {
    const s = await settings({ lang, view: { ...hubView(), source } });
    expect(await texts(s, '.settings .hint')).toEqual(hints);
    await s.close();
  });

  it('without a hub view: "Version " and nothing else, no source hint', async () => {
    const s = await settings({ answers: { hub_load: { pending: true } } });
    expect(await s.page.locator('.settings b.num').textContent()).toBe('Version ');
    expect(await versionLine(s)).toBe('');
    expect(await texts(s, '.settings .hint')).toEqual(['Signing out here signs you out of every plugin on this computer.']);
    await s.close();
  });

  it('a check pressed twice runs once; no newer version says up to date, a failure says so', async () => {
    const s = await settings({ answers: { 'plugin:updater|check': [{ value: null }, { pending: true }, { error: 'offline' }] } });
    await s.waitForCall('plugin:updater|check', 1);
    expect(await versionLine(s)).toBe('');
    const button = checkButton(s);
    await button.click();
    await s.waitForCall('plugin:updater|check', 2);
    expect(await button.isDisabled()).toBe(true);
    expect(await button.locator('svg').getAttribute('class')).toContain('spin');
    await button.click({ force: true });
    expect((await s.calls('plugin:updater|check')).length).toBe(2);
    await s.settle('plugin:updater|check', { value: null });
    await s.page.waitForFunction(() => document.querySelector('.settings .panel:nth-child(3) .muted').textContent !== '');
    expect(await versionLine(s)).toBe("You're up to date.");
    expect(await button.isDisabled()).toBe(false);
    expect(await button.locator('svg').getAttribute('class')).not.toContain('spin');
    expect(await s.page.locator('.unit-1u.thin').count()).toBe(0);

    await button.click();
    await s.page.waitForFunction(() => document.querySelector('.settings .panel:nth-child(3) .muted').textContent.startsWith('Couldn'));
    expect(await versionLine(s)).toBe("Couldn't check (no Hub release yet, or offline).");
    expect(await button.isDisabled()).toBe(false);
    await s.close();
  });

  it('a check that finds an update shows the strip at once', async () => {
    const s = await settings({ lang: 'vi', answers: { 'plugin:updater|check': [{ value: null }, { value: UPDATE }] } });
    await s.waitForCall('plugin:updater|check', 1);
    await s.page.click('.settings button:has-text("Kiểm tra cập nhật")');
    await s.shown('.unit-1u.thin');
    expect(await versionLine(s)).toBe('Có bản 1.3.0.');
    expect(await s.page.locator('.unit-1u.thin .engr').textContent()).toBe('OVLEN HUB 1.3.0 ĐÃ CÓ');
    await s.close();
  });

  it('the start-up check failing shows nothing', async () => {
    const s = await settings({ answers: { 'plugin:updater|check': { error: 'offline' } } });
    await s.waitForCall('plugin:updater|check', 1);
    await s.page.locator('.settings').waitFor();
    expect(await versionLine(s)).toBe('');
    expect(await s.page.locator('.unit-1u.thin').count()).toBe(0);
    expect(await s.page.locator('.toast').count()).toBe(0);
    await s.close();
  });
});

describe('update strip', () => {
  it('an update found at start-up is offered on every page of the rack', async () => {
    const s = await start({
      storage: { 'ovlen-hub-lang': 'en' },
      answers: { account_load: { value: ACCOUNT }, hub_load: { value: hubView() }, 'plugin:updater|check': { value: UPDATE } },
    });
    await s.shown(`${RACK} .unit-1u.thin`);
    const strip = async () => {
      const first = s.page.locator('.rack-slots > *').first();
      expect(await first.getAttribute('class')).toBe('unit-1u thin');
      expect(await first.locator('.u1-body > *').evaluateAll((els) => els.map((e) => [e.className, e.textContent]))).toEqual([
        ['led hot', ''],
        ['engr grow', 'OVLEN HUB 1.3.0 AVAILABLE'],
        ['btn btn-accent small', 'Update & restart'],
      ]);
      expect(await first.locator('.ear').count()).toBe(2);
    };
    await strip();
    for (const tab of ['Plugin', 'App', 'Coming soon']) {
      await s.page.click(`.tabs button:has-text("${tab}")`);
      await strip();
    }
    await s.page.click('.rack-tab button');
    await strip();
    await s.page.click('.avatar-btn');
    await s.shown('.settings');
    await strip();
    expect(await versionLine(s)).toBe('1.3.0 is available.');

    await s.close();
  });

  it('a check that finds nothing after an update was found keeps the strip', async () => {
    const s = await settings({ answers: { 'plugin:updater|check': [{ value: UPDATE }, { value: null }] } });
    await s.shown('.unit-1u.thin');
    await checkButton(s).click();
    await s.page.waitForFunction(() => document.querySelector('.settings .panel:nth-child(3) .muted').textContent === "You're up to date.");
    expect(await s.page.locator('.unit-1u.thin').count()).toBe(1);
    await s.close();
  });

  it('a failed update shows a bad toast and leaves the strip usable; a second try installs and restarts', async () => {
    const s = await settings({
      lang: 'vi',
      answers: {
        'plugin:updater|check': { value: UPDATE },
        'plugin:updater|download_and_install': { pending: true },
        'plugin:process|restart': { pending: true },
      },
    });
    await s.shown('.unit-1u.thin');
    const button = s.page.locator('.unit-1u.thin button');
    await button.click();
    await s.waitForCall('plugin:updater|download_and_install');
    expect(await button.isDisabled()).toBe(true);
    expect(await button.locator('svg').getAttribute('class')).toContain('spin');
    expect((await s.lastArgs('plugin:updater|download_and_install')).rid).toBe(7);
    await s.settle('plugin:updater|download_and_install', { error: 'signature' });
    await s.shown('.toast');
    expect(await s.page.getAttribute('.toast', 'class')).toBe('toast glass bad');
    expect(await s.page.locator('.toast').innerText()).toBe('Không cập nhật được Ovlen Hub, thử lại sau.');
    expect(await button.isDisabled()).toBe(false);
    expect(await s.page.locator('.unit-1u.thin').count()).toBe(1);
    expect((await s.calls('plugin:process|restart')).length).toBe(0);

    await button.click();
    await s.settle('plugin:updater|download_and_install', { value: null });
    await s.waitForCall('plugin:process|restart');
    expect(await button.isDisabled()).toBe(true);
    // the restart failing is the same failure
    await s.settle('plugin:process|restart', { error: 'no' });
    await s.page.waitForFunction(() => !document.querySelector('.unit-1u.thin button').disabled);
    expect(await s.page.locator('.toast').innerText()).toBe('Không cập nhật được Ovlen Hub, thử lại sau.');
    await s.close();
  });
});

describe.each(['vi', 'en'])('settings look in %s', (lang) => {
  it('settings screen with the update strip', async () => {
    const s = await settings({ lang, view: { ...hubView(), source: 'cache' }, answers: { 'plugin:updater|check': { value: UPDATE } } });
    await s.shown('.unit-1u.thin');
    const box = await s.page.locator('.unit-1u.thin').boundingBox();
    expect(box.height).toBe(46);
    const panel = await s.page.locator('.settings .panel').first().boundingBox();
    const slots = await s.page.locator('.rack-slots').boundingBox();
    expect(Math.round(panel.x - slots.x)).toBe(42);
    await s.screenshot(`settings-update-${lang}`);
    await s.close();
  });
});
