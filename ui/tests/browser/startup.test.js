import { describe, expect, it } from 'vitest';
import { ACCOUNT, HUB_VIEW, RACK, start } from './harness.js';

const LANG = 'ovlen-hub-lang';
const MOTION = 'ovlen-hub-motion';
const PENDING = 'ovlen-hub-profile-pending';

async function signInWithCode(s, email = 'mai.tran@example.com') {
  await s.page.fill('input[type=email]', email);
  await s.page.click('.login-wide');
  await s.settle('account_send_code', { value: null });
  await s.shown('.login-code');
  await s.page.fill('.login-code', '123456');
  await s.page.click('.login-wide');
  await s.settle('account_verify_code', { value: ACCOUNT });
  await s.shown(RACK);
}

describe('first run without an account', () => {
  it('keeps the language in memory until a code sign-in ends the first run, then sends the answers', async () => {
    const s = await start({ answers: { account_load: { pending: true }, account_profile: { pending: true } } });
    await s.shown('.splash');
    await s.settle('account_load', { value: null });
    await s.shown('.welcome-card.two');
    expect(await s.text('.wc-brand h2')).toBe('Chào mừng tới Ovlen Hub');
    expect(await s.text('.pa-head b')).toBe('Làm quen chút nhé');
    expect(await s.storage(LANG)).toBeNull();
    expect(await s.storage(MOTION)).toBe('on');

    await s.page.click('.seg-2 button:has-text("English")');
    expect(await s.text('.wc-brand h2')).toBe('Welcome to Ovlen Hub');
    expect(await s.text('.login-google')).toBe('Sign in with Google');
    expect(await s.text('.profile-ask h5')).toBe('What do you do?');
    expect(await s.page.getAttribute('input[type=email]', 'placeholder')).toBe('Your email');
    expect(await s.storage(LANG)).toBeNull();

    // "Just for fun" stores its Vietnamese label; a second press clears it
    const fun = s.page.locator('.chips button', { hasText: 'Just for fun' });
    await fun.click();
    expect(await fun.getAttribute('class')).toBe('on');
    await fun.click();
    expect(await fun.getAttribute('class')).toBeNull();
    await fun.click();
    expect(await s.page.locator('.pa-thanks').count()).toBe(0);

    await signInWithCode(s);
    expect(await s.page.locator('.welcome-card').count()).toBe(0);
    expect(await s.storage(LANG)).toBe('en');

    const profile = await s.lastArgs('account_profile');
    expect(profile).toEqual({ job: 'Chơi cho vui', source: '', studioClients: '', lang: 'en' });
    expect(Object.keys(profile)).toEqual(['job', 'source', 'studioClients', 'lang']);
    expect(await s.storage(PENDING)).toBe('{"job":"Chơi cho vui","source":"","studio_clients":""}');
    await s.settle('account_profile', { value: null });
    await s.page.waitForFunction((k) => localStorage.getItem(k) === null, PENDING);

    // the signed-in work started after the sign-in
    const names = await s.names();
    for (const cmd of ['account_ping', 'hub_load', 'plugin:updater|check']) expect(names).toContain(cmd);
    await s.close();
  });

  it('sends no profile when nothing was answered, and thanks once all three are', async () => {
    const s = await start();
    await s.shown('.welcome-card.two');
    for (const label of ['Nhạc công', 'TikTok', 'Không']) await s.page.click(`.chips button:text-is("${label}")`);
    expect(await s.text('.pa-thanks')).toBe('Cảm ơn bạn nhiều!');
    for (const label of ['Nhạc công', 'TikTok', 'Không']) await s.page.click(`.chips button:text-is("${label}")`);
    expect(await s.page.locator('.pa-thanks').count()).toBe(0);

    await signInWithCode(s);
    await s.waitForCall('plugin:updater|check');
    expect(await s.calls('account_profile')).toEqual([]);
    expect(await s.storage(PENDING)).toBeNull();
    expect(await s.storage(LANG)).toBe('vi');
    await s.close();
  });
});

describe('an account saved before the first run', () => {
  it('shows the welcome card; Continue stores the language and sends the answers', async () => {
    const s = await start({ answers: { account_load: { value: ACCOUNT } } });
    await s.shown('.welcome-card.two');
    expect(await s.text('.wc-brand h2')).toBe('Chào mừng tới Ovlen Hub');
    expect(await s.text('.wc-signed span')).toBe('Đã đăng nhập');
    expect(await s.text('.wc-signed b')).toBe(ACCOUNT.email);
    // the account is checked and the catalog loaded behind the card already
    await s.waitForCall('hub_load');
    expect(await s.storage(LANG)).toBeNull();

    await s.page.click('.chips button:text-is("Producer/beatmaker")');
    await s.page.click('.btn-accent.login-wide');
    await s.shown(RACK);
    expect(await s.storage(LANG)).toBe('vi');
    expect(await s.lastArgs('account_profile')).toEqual({
      job: 'Producer/beatmaker',
      source: '',
      studioClients: '',
      lang: 'vi',
    });
    await s.close();
  });

  it('"Use another account" signs out and keeps the first-run card with its answers', async () => {
    const s = await start({ answers: { account_load: { value: ACCOUNT }, account_logout: { pending: true } } });
    await s.shown('.welcome-card.two');
    await s.page.click('.seg-2 button:has-text("English")');
    await s.page.click('.chips button:text-is("A friend")');
    await s.page.click('.login-link:text-is("Use another account")');
    await s.settle('account_logout', { error: 'Lỗi đăng xuất: Permission denied' });
    await s.shown('.login-google');
    expect(await s.text('.wc-brand h2')).toBe('Welcome to Ovlen Hub');
    expect(await s.page.locator('.welcome-card.two').count()).toBe(1);
    expect(await s.page.getAttribute('.chips button:text-is("A friend")', 'class')).toBe('on');
    expect(await s.storage(LANG)).toBeNull();
    await s.close();
  });
});

describe('a stored language and a saved account', () => {
  it('starts the account check, the catalog load and the update check together', async () => {
    const s = await start({
      storage: { [LANG]: 'en' },
      answers: {
        account_load: { pending: true },
        account_ping: { pending: true },
        hub_load: { pending: true },
        'plugin:updater|check': { pending: true },
      },
    });
    await s.shown('.splash');
    const before = await s.names();
    expect(before[0]).toBe('account_load');
    expect(before).toContain('plugin:event|listen');
    expect(before).not.toContain('account_ping');

    await s.settle('account_load', { value: ACCOUNT });
    await s.shown(RACK);
    await s.waitForCall('plugin:updater|check');
    const after = (await s.names()).filter((n) => ['account_ping', 'hub_load', 'plugin:updater|check'].includes(n));
    expect(after).toEqual(['account_ping', 'hub_load', 'plugin:updater|check']);
    expect((await s.calls()).filter((c) => c.settled).map((c) => c.cmd)).not.toContain('account_ping');
    expect(await s.text('.empty')).toBe('Loading products…');
    expect(await s.lastArgs('plugin:updater|check')).toEqual({});
    expect(await s.lastArgs('plugin:event|listen')).toEqual({
      event: 'hub-progress',
      target: { kind: 'Any' },
      handler: expect.any(Number),
    });

    // an account check failing for any other reason changes nothing (the
    // catalog's answer, drawn after it, finds the rack still there)
    await s.settle('account_ping', { error: 'network' });
    await s.settle('plugin:updater|check', { error: 'network' });
    const name = '<img src=x onerror="window.hacked=1">Glue';
    await s.settle('hub_load', { value: { ...HUB_VIEW, products: [{ id: 'p1', name }] } });
    await s.shown(`${RACK} .slot`);
    // catalog texts are text, never markup
    expect(await s.page.locator('.slot .u-name').first().textContent()).toBe(name.toUpperCase());
    expect(await s.page.locator('.slot img').count()).toBe(0);
    // an event for an unknown product is taken all the same
    await s.emit('hub-progress', { id: 'nobody', phase: 'download', progress: 0.5, error: '' });
    expect(await s.page.locator(RACK).count()).toBe(1);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it('returns to sign-in when the account check answers "signed_out", and loads again after a new sign-in', async () => {
    const s = await start({
      storage: { [LANG]: 'vi', [MOTION]: 'off' },
      answers: { account_load: { value: ACCOUNT }, account_ping: [{ pending: true }, { value: null }] },
    });
    await s.shown(RACK);
    await s.waitForCall('hub_load');
    await s.settle('account_ping', { error: 'signed_out' });
    await s.shown('.login-google');
    expect(await s.text('.wc-brand h2')).toBe('Đăng nhập Ovlen Hub');
    expect(await s.page.locator('.welcome-card.two').count()).toBe(0);
    expect(await s.page.locator('.profile-ask').count()).toBe(0);

    await s.page.fill('input[type=email]', 'b@c.de');
    await s.page.press('input[type=email]', 'Enter');
    await s.settle('account_send_code', { value: null });
    await s.page.fill('.login-code', '654321');
    await s.page.press('.login-code', 'Enter');
    await s.settle('account_verify_code', { value: ACCOUNT });
    await s.shown(RACK);
    await s.waitForCall('hub_load', 2);
    expect((await s.calls('account_ping')).length).toBe(2);
    expect(await s.calls('account_profile')).toEqual([]);
    expect(await s.storage(MOTION)).toBe('off');
    await s.close();
  });
});

describe('profile answers not yet accepted', () => {
  it('stay stored after a rejection and are sent at the next start with the language of then', async () => {
    const first = await start({
      answers: { account_load: { value: ACCOUNT }, account_profile: { error: 'network' } },
    });
    await first.shown('.welcome-card.two');
    await first.page.click('.chips button:text-is("Ca sĩ/rapper")');
    await first.page.click('.btn-accent.login-wide');
    await first.shown(RACK);
    await first.waitForCall('account_profile');
    expect(await first.storage(PENDING)).toBe('{"job":"Ca sĩ/rapper","source":"","studio_clients":""}');
    await first.page.evaluate((k) => localStorage.setItem(k, 'en'), LANG);
    await first.page.close();

    const second = await start({
      context: first.context,
      answers: { account_load: { value: ACCOUNT }, account_profile: { pending: true } },
    });
    await second.shown(RACK);
    await second.waitForCall('account_profile');
    const names = await second.names();
    expect(names.indexOf('account_profile')).toBeLessThan(names.indexOf('account_ping'));
    expect(await second.lastArgs('account_profile')).toEqual({
      job: 'Ca sĩ/rapper',
      source: '',
      studioClients: '',
      lang: 'en',
    });
    await second.settle('account_profile', { value: null });
    await second.page.waitForFunction((k) => localStorage.getItem(k) === null, PENDING);
    await second.close();
  });

  it.each([
    ['{"job":', null],
    ['null', null],
    ['{"job":"","source":""}', '{"job":"","source":""}'],
    ['7', '7'],
  ])('a stored %j is handled at start (left as %j)', async (stored, left) => {
    const s = await start({ storage: { [LANG]: 'vi', [PENDING]: stored }, answers: { account_load: { value: ACCOUNT } } });
    await s.shown(RACK);
    await s.waitForCall('plugin:updater|check');
    expect(await s.storage(PENDING)).toBe(left);
    expect(await s.calls('account_profile')).toEqual([]);
    await s.close();
  });

  it('are not looked at without an account', async () => {
    const s = await start({ storage: { [LANG]: 'vi', [PENDING]: 'null' } });
    await s.shown('.login-google');
    expect(await s.storage(PENDING)).toBe('null');
    await s.close();
  });
});

describe('motion', () => {
  const panel = `
    const rest = document.createElement('style');
    rest.textContent = '.gr-meter i { opacity: .12 }';
    document.head.append(rest);
    const art = document.createElement('div');
    art.className = 'panel-art';
    art.innerHTML = '<div class="gr-meter"><i></i><i></i><i></i><i></i><i></i></div>'
      + '<div class="deg"><div>I</div><div>V</div></div><div class="drawer-tray"></div>';
    art.querySelectorAll('i, .deg div').forEach((el) => { el.style.animation = 'pulse 1s infinite'; });
    document.querySelector('.rack-slots').append(art);
    const style = (sel) => getComputedStyle(art.querySelector(sel));
    ({
      iAnimation: style('.gr-meter i').animationName,
      fourth: style('.gr-meter i:nth-child(4)').opacity,
      fifth: style('.gr-meter i:nth-child(5)').opacity,
      firstDeg: style('.deg div').backgroundColor,
      secondDeg: style('.deg div:nth-child(2)').animationName,
    })`;

  it('"off" marks the rack view and stills the panel art; the value is kept', async () => {
    const s = await start({ storage: { [LANG]: 'vi', [MOTION]: 'off' }, answers: { account_load: { value: ACCOUNT } } });
    await s.shown('.hub.wall.no-motion');
    expect(await s.storage(MOTION)).toBe('off');
    const still = await s.page.evaluate(panel);
    expect(still).toEqual({
      iAnimation: 'none',
      fourth: '1',
      fifth: '0.12',
      firstDeg: 'rgb(255, 90, 60)',
      secondDeg: 'none',
    });
    await s.close();
  });

  it('any other stored value means on and is written back as "on"', async () => {
    const s = await start({ storage: { [LANG]: 'en', [MOTION]: 'sometimes' }, answers: { account_load: { value: ACCOUNT } } });
    await s.shown(RACK);
    expect(await s.page.getAttribute(RACK, 'class')).toBe('hub wall');
    expect(await s.storage(MOTION)).toBe('on');
    expect((await s.page.evaluate(panel)).iAnimation).toBe('pulse');
    await s.close();
  });

  it('reduced motion stops the panel art whatever the switch says', async () => {
    const s = await start({
      storage: { [LANG]: 'en' },
      answers: { account_load: { value: ACCOUNT } },
      reducedMotion: 'reduce',
    });
    await s.shown(RACK);
    const still = await s.page.evaluate(panel);
    expect(still.iAnimation).toBe('none');
    expect(still.firstDeg).not.toBe('rgb(255, 90, 60)');
    await s.close();
  });
});

describe('the order of commands at start', () => {
  it.each([
    ['the stand-in of the injected object', false],
    ["the program's injected script", true],
  ])('account_load leaves before the page draws, and the rest follows in the same order (%s)', async (_, shellBridge) => {
    const s = await start({
      shellBridge,
      storage: { [LANG]: 'en', [PENDING]: '{"job":"Nhạc công","source":"","studio_clients":""}' },
      answers: { account_load: { pending: true }, account_profile: { value: null } },
    });
    await s.waitForCall('account_load');
    await s.shown('.splash');
    await s.waitForCall('plugin:event|listen');
    let calls = await s.calls();
    expect(calls[0]).toMatchObject({ cmd: 'account_load', args: {}, drawn: false });
    expect(calls.map((c) => c.cmd)).toEqual(['account_load', 'plugin:event|listen']);

    // the start-up takes the answer of that call: it is not asked for again
    await s.settle('account_load', { value: ACCOUNT });
    await s.shown(RACK);
    await s.waitForCall('plugin:updater|check');
    await s.page.waitForFunction((k) => localStorage.getItem(k) === null, PENDING);
    calls = await s.calls();
    expect(calls.map((c) => c.cmd)).toEqual([
      'account_load',
      'plugin:event|listen',
      'account_profile',
      'account_ping',
      'hub_load',
      'plugin:updater|check',
    ]);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it('a refused account_load that arrives before the page draws leads to sign-in, with nothing unhandled', async () => {
    const s = await start({ storage: { [LANG]: 'vi' }, answers: { account_load: { error: 'broken' } } });
    await s.shown('.login-google');
    expect(await s.names()).toEqual(['account_load', 'plugin:event|listen']);
    expect(s.errors).toEqual([]);
    await s.close();
  });
});
