import { describe, expect, it } from 'vitest';
import { ACCOUNT, RACK, start } from './harness.js';

// The fonts that Chromium actually used to draw a node's text.
async function fontsOf(s, selector) {
  const cdp = await s.context.newCDPSession(s.page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
  const used = new Map();
  for (const nodeId of nodeIds) {
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    for (const f of fonts) used.set(`${f.familyName}${f.isCustomFont ? '' : ' (system)'}`, true);
  }
  await cdp.detach();
  return [...used.keys()].sort();
}

// Every face named after the family (with its weight), none from the system.
const INTER = /^Inter( (Light|Medium|SemiBold|Bold|ExtraBold|Black))?$/;
const INTER_TIGHT = /^Inter Tight( (SemiBold|Bold|ExtraBold|Black))?$/;
function expectFonts(names, family) {
  expect(names.length).toBeGreaterThan(0);
  for (const name of names) expect(name).toMatch(family);
}

const box = (s, selector) => s.page.locator(selector).first().boundingBox();
const style = (s, selector, prop) =>
  s.page.locator(selector).first().evaluate((el, p) => getComputedStyle(el)[p], prop);

async function chooseLanguage(s, language) {
  if (language === 'en') await s.page.click('.seg-2 button:has-text("English")');
}

describe.each(['vi', 'en'])('look in %s', (language) => {
  it('sign-in card', async () => {
    const s = await start({ storage: { 'ovlen-hub-lang': language } });
    await s.shown('.login-google');
    await s.page.hover('.login-google');
    expect(await style(s, '.login-google', 'backgroundColor')).toBe('rgb(28, 28, 29)');
    expect(await style(s, '.login-google', 'color')).toBe('rgb(227, 227, 227)');
    await s.page.mouse.move(0, 0);
    await s.page.fill('input[type=email]', 'mai.tran@example.com');
    await s.page.focus('input[type=email]');
    await s.screenshot(`signin-${language}`);

    const card = await box(s, '.welcome-card');
    expect(card.width).toBe(430);
    expect(Math.round(card.x + card.width / 2)).toBe(560); // centred across the window
    expect(Math.round(card.y * 2 + card.height)).toBe(720); // and down it
    expect((await box(s, '.wc-logo')).height).toBe(62);
    expect((await box(s, '.login-google')).height).toBe(42);
    expect((await box(s, 'input[type=email]')).height).toBe(40);
    expect((await box(s, '.login-wide')).height).toBe(40);
    expect((await box(s, '.seg-2 button')).height).toBe(38);
    expect(await style(s, 'input[type=email]', 'boxShadow')).toContain('rgb(255, 90, 60) 0px 0px 0px 1px');
    expect(await style(s, 'input[type=email]', 'outlineStyle')).toBe('none');
    expect(await style(s, '.wc-brand h2', 'fontFamily')).toContain('Inter Tight');
    expect(await style(s, '.wc-brand h2', 'fontWeight')).toBe('900');
    expect(await style(s, '.login-wide', 'textTransform')).toBe('none');
    // the subtitle keeps the height of two lines
    expect((await box(s, '.wc-brand p')).height).toBeGreaterThanOrEqual(2.8 * 12.5 - 0.5);

    expectFonts(await fontsOf(s, '.wc-brand h2'), INTER_TIGHT);
    expectFonts(await fontsOf(s, '.wc-main button, .wc-main span, .wc-main p, .wc-main label, .lang-pick'), INTER);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it('code step with its lines', async () => {
    const s = await start({
      storage: { 'ovlen-hub-lang': language },
      answers: { account_send_code: { value: null }, account_verify_code: { error: 'code_expired' } },
    });
    await s.shown('.login-google');
    await s.page.fill('input[type=email]', 'mai.tran@example.com');
    await s.page.click('.login-wide');
    await s.page.fill('.login-code', '482913');
    await s.page.click('.login-wide');
    await s.shown('.login-error');
    await s.page.evaluate(() => document.activeElement.blur());
    await s.screenshot(`code-${language}`);
    expect((await box(s, '.login-code')).height).toBe(50);
    expect(await style(s, '.login-code', 'letterSpacing')).toBe('8px');
    expect(await style(s, '.login-error', 'color')).toBe('rgb(255, 107, 107)');
    expectFonts(await fontsOf(s, '.login-error, .login-code, .login-link'), INTER);
    await s.close();
  });

  it('welcome card with the profile questions', async () => {
    const s = await start({ answers: { account_load: { value: ACCOUNT } } });
    await s.shown('.welcome-card.two');
    await chooseLanguage(s, language);
    const labels =
      language === 'en'
        ? ['Mix/master engineer', 'A class/course', 'Yes, 20–100 clients a month']
        : ['Kỹ sư mix/master', 'Lớp học/khoá học', 'Có, 20–100 khách/tháng'];
    for (const label of labels) await s.page.click(`.chips button:text-is("${label}")`);
    await s.page.hover('.chips button:not(.on)');
    expect(await style(s, '.chips button:not(.on):hover', 'color')).toBe('rgb(241, 235, 221)');
    await s.page.mouse.move(0, 0);
    await s.screenshot(`welcome-${language}`);

    const card = await box(s, '.welcome-card');
    expect(card.width).toBe(880);
    expect(card.height).toBeGreaterThanOrEqual(536);
    expect((await box(s, '.wc-side')).width).toBe(390);
    expect(await style(s, '.chips button.on', 'color')).toBe('rgb(255, 255, 255)');
    expect(await style(s, '.pa-thanks', 'color')).toBe('rgb(255, 176, 154)');
    // Continue and the other-account link sit at the foot of the main column
    const main = await box(s, '.wc-main');
    const link = await box(s, '.wc-main > .login-link');
    expect(Math.round(main.y + main.height - 22 - link.height)).toBe(Math.round(link.y));
    expect(Math.round(link.x + link.width / 2)).toBe(Math.round(main.x + main.width / 2));

    expectFonts(await fontsOf(s, '.profile-ask, .profile-ask *'), INTER);
    expectFonts(await fontsOf(s, '.wc-signed, .wc-signed *'), INTER);
    await s.close();
  });

  it('bad toast over the rack', async () => {
    const s = await start({
      clock: true,
      storage: { 'ovlen-hub-lang': language },
      answers: { account_load: { value: ACCOUNT }, hub_load: { pending: true } },
    });
    await s.shown(RACK);
    await s.page.clock.pauseAt(60_000);
    await s.settle('hub_load', { error: 'disk:Không đủ dung lượng trên ổ đĩa' });
    await s.shown('.toast');
    await s.page.evaluate(() =>
      document.getAnimations().forEach((a) => a.effect.getComputedTiming().iterations !== Infinity && a.finish()),
    );
    await s.screenshot(`toast-${language}`);
    const toast = await box(s, '.toast');
    expect(Math.round(720 - toast.y - toast.height)).toBe(22);
    expect(Math.round(toast.x + toast.width / 2)).toBe(560);
    expect(await style(s, '.toast', 'color')).toBe('rgb(255, 208, 208)');
    expect(await style(s, '.toast', 'borderTopColor')).toBe('rgba(255, 43, 43, 0.4)');
    expect(await style(s, '.toast', 'zIndex')).toBe('20');
    expectFonts(await fontsOf(s, '.toast'), INTER);
    expect(await s.page.locator(RACK).count()).toBe(1);
    await s.close();
  });
});

describe('look of a long toast', () => {
  it('wraps at 640 px', async () => {
    const detail = 'no route to host '.repeat(20);
    const s = await start({
      clock: true,
      storage: { 'ovlen-hub-lang': 'en' },
      answers: { account_load: { value: ACCOUNT }, hub_load: { pending: true } },
    });
    await s.shown(RACK);
    await s.page.clock.pauseAt(60_000);
    await s.settle('hub_load', { error: `server:${detail}` });
    await s.shown('.toast');
    expect((await box(s, '.toast')).width).toBe(640);
    const shown = await s.page.locator('.toast').evaluate((el) => el.textContent);
    expect(shown).toBe(`The server is busy, try again later. (${detail.slice(0, 160)})`);
    await s.close();
  });
});

describe('the first-run sign-in card in a short window', () => {
  it('starts at the top and scrolls', async () => {
    const s = await start({ viewport: { width: 1120, height: 560 } });
    await s.shown('.welcome-card.two');
    const card = await box(s, '.welcome-card');
    expect(card.y).toBe(24);
    const scroll = await s.page.locator('.drop-screen').evaluate((el) => el.scrollHeight > el.clientHeight);
    expect(scroll).toBe(true);
    await s.screenshot('signin-first-short');
    await s.close();
  });
});

describe('the card screens in the narrowest window, 900 × 600', () => {
  const screens = [
    ['first-run sign-in', {}, '.welcome-card.two'],
    ['sign-in', { storage: { 'ovlen-hub-lang': 'vi' } }, '.login-google'],
    ['welcome', { answers: { account_load: { value: ACCOUNT } } }, '.welcome-card.two'],
  ];
  it.each(screens)('%s does not scroll sideways and shows the whole card', async (_, options, shownAt) => {
    const s = await start({ ...options, viewport: { width: 900, height: 600 } });
    await s.shown(shownAt);
    const sizes = await s.page.locator('.drop-screen').evaluate((el) => ({
      scrollWidth: el.scrollWidth,
      clientWidth: el.clientWidth,
    }));
    expect(sizes.scrollWidth).toBeLessThanOrEqual(sizes.clientWidth);
    const page = await s.page.evaluate(() => ({
      scrollWidth: document.documentElement.scrollWidth,
      clientWidth: document.documentElement.clientWidth,
    }));
    expect(page.scrollWidth).toBeLessThanOrEqual(page.clientWidth);
    const card = await box(s, '.welcome-card');
    expect(card.x).toBeGreaterThanOrEqual(0);
    expect(card.x + card.width).toBeLessThanOrEqual(900);
    expect(Math.round(card.x + card.width / 2)).toBe(450);
    await s.close();
  });
});
