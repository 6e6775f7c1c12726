import { describe, expect, it } from 'vitest';
import { ACCOUNT, RACK, start } from './harness.js';
import { DEGREES, GLUE, METER, MULTITRACK, VOCAL, hubView } from './catalog.js';

const names = (s) => s.page.locator('.unit:not(.blank) .u-name').allTextContents();
const unit = (s, name) => s.page.locator('.slot', { has: s.page.locator(`.u-name:text-is("${name}")`) });
const toastText = (s) => s.page.locator('.toast').innerText();

// How many lines a unit's name is set in, and the height of its box.
const nameShape = (slot) =>
  slot.locator('.u-name').evaluate((e) => {
    const range = document.createRange();
    range.selectNodeContents(e);
    const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
    return { lines: tops.size, height: e.getBoundingClientRect().height };
  });

async function rack({ view = hubView(), lang = 'en', answers = {}, clock = false, viewport } = {}) {
  const s = await start({
    clock,
    viewport,
    storage: { 'ovlen-hub-lang': lang },
    answers: { account_load: { value: ACCOUNT }, hub_load: { value: view }, hub_rescan: { value: view }, ...answers },
  });
  await s.shown(`${RACK} .unit`);
  return s;
}

describe('tabs', () => {
  it('shows each tab’s products with counts, blank units and the empty note', async () => {
    const s = await rack();
    expect(await names(s)).toEqual(['GLUE', 'METER', 'MULTITRACK', 'VOCAL', 'DEGREES']);
    expect(await s.page.locator('.unit:not(.blank)').evaluateAll((els) => els.map((e) => e.className))).toEqual([
      'unit tone-silver dark-false installed',
      'unit tone-black dark-true update',
      'unit tone-slate dark-true offline',
      'unit tone-cream dark-false unreleased',
      'unit tone-oxblood dark-true unreleased',
    ]);
    const counts = await s.page.locator('.tabs button').evaluateAll((els) => els.map((e) => [e.textContent, e.className]));
    expect(counts).toEqual([
      ['All5', 'on'],
      ['Plugin2', ''],
      ['App1', ''],
      ['Coming soon2', ''],
      ['My Rack2', ''],
    ]);

    await s.page.click('.tabs button:has-text("Plugin")');
    expect(await names(s)).toEqual(['GLUE', 'METER']);
    await s.page.click('.tabs button:has-text("App")');
    expect(await names(s)).toEqual(['MULTITRACK']);
    await s.page.click('.tabs button:has-text("Coming soon")');
    expect(await names(s)).toEqual(['VOCAL', 'DEGREES']);
    expect(await s.page.locator('.unit.blank').evaluateAll((els) => els.map((e) => [e.className, e.innerText]))).toEqual([
      ['unit blank', 'COMING SOON\nSPACE FOR THE NEXT UNIT'],
    ]);
    expect(await s.page.locator('.unit.blank .vents i').count()).toBe(22);
    await s.page.click('.rack-tab button');
    expect(await names(s)).toEqual(['GLUE', 'METER']);
    const fillers = await s.page.locator('.unit.blank').evaluateAll((els) => els.map((e) => [e.className, e.innerText]));
    expect(fillers).toEqual(Array(3).fill(['unit blank empty-slot', 'EMPTY SLOT\nADD MORE FROM THE ALL TAB']));
    expect(await s.page.locator('.empty').count()).toBe(0);

    // the avatar goes to settings and back to "all"
    await s.page.click('.avatar-btn');
    expect(await s.page.getAttribute('.avatar-btn', 'class')).toBe('avatar-btn on');
    expect(await s.page.locator('.unit').count()).toBe(0);
    await s.page.click('.avatar-btn');
    expect(await s.page.getAttribute('.tabs button:first-child', 'class')).toBe('on');
    expect(await s.page.getAttribute('.avatar-btn', 'title')).toBe('Mai mai.tran@example.com');
    expect(await s.text('.avatar')).toBe('M');
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it('My Rack without installed products shows five fillers and no note; an empty app tab shows the note', async () => {
    const s = await rack({ view: hubView([VOCAL, DEGREES]), lang: 'vi' });
    await s.page.click('.rack-tab button');
    expect(await s.page.locator('.unit.blank.empty-slot').count()).toBe(5);
    expect(await s.page.locator('.empty').count()).toBe(0);
    await s.page.click('.tabs button:has-text("App")');
    expect(await s.text('.empty')).toBe('Chưa có máy nào ở đây.');
    await s.close();
  });
});

describe('installs', () => {
  it('update all: one call in catalog order, the chip disabled while it runs', async () => {
    const both = { ...GLUE, status: 'update', latest: { ...GLUE.latest, version: '1.5.0' } };
    const s = await rack({ view: hubView([both, VOCAL, METER, MULTITRACK, DEGREES]), answers: { hub_install: { pending: true } } });
    expect(await s.page.locator('.new-chip').innerText()).toBe('2');
    expect(await s.page.getAttribute('.new-chip', 'title')).toBe('Update all');
    await s.page.click('.new-chip');
    await s.waitForCall('hub_install');
    expect(await s.calls('hub_install')).toEqual([{ n: expect.any(Number), cmd: 'hub_install', args: { ids: ['ovlen-glue', 'ovlen-meter'] }, settled: false, drawn: true }]);
    expect(await s.page.isDisabled('.new-chip')).toBe(true);
    expect(await s.page.isDisabled('.u1-body .icon-btn')).toBe(true);
    expect(await s.page.locator('.u-status span').allTextContents()).toEqual(expect.arrayContaining(['Downloading 0%']));
    // open, tabs and the motion switch stay usable
    expect(await s.page.isDisabled('.motion-btn')).toBe(false);
    await s.settle('hub_install', { value: [] });
    await s.page.locator('.toast:text-is("Done. Restart your DAW (or rescan plugins) to load the new version.")').waitFor();
    await s.waitForCall('hub_rescan');
    expect(await s.lastArgs('hub_rescan')).toEqual({ source: 'online' });
    expect(await s.calls('hub_install')).toHaveLength(1);
    await s.close();
  });

  it('install, progress, done, and the meter cleared 1200 ms after the answer', async () => {
    const available = { ...MULTITRACK, status: 'available', latest: { version: '3.0.0', notes: '', url: 'https://x/3.exe' }, latest_error: '' };
    const s = await rack({ view: hubView([available]), clock: true, answers: { hub_install: { pending: true } } });
    await s.page.clock.pauseAt(60_000);
    const u = unit(s, 'MULTITRACK');
    await u.locator('.btn-primary').click();
    await s.waitForCall('hub_install');
    expect(await u.locator('.u-status span').innerText()).toBe('Downloading 0%');
    expect(await u.locator('.line-meter i.on').count()).toBe(0);
    expect(await u.locator('.btn.pill').innerText()).toBe('DOWNLOADING');
    expect(await u.locator('.btn.pill').isDisabled()).toBe(true);

    await s.emit('hub-progress', { id: 'ovlen-multitrack', phase: 'download', progress: 0.5, error: '' });
    await u.locator('.u-status span:text-is("Downloading 50%")').waitFor();
    expect(await u.locator('.line-meter i.on').count()).toBe(18);
    await s.emit('hub-progress', { id: 'ovlen-multitrack', phase: 'download', progress: -1, error: '' });
    await u.locator('.u-status span:text-is("Downloading…")').waitFor();
    expect(await u.locator('.line-meter').getAttribute('class')).toBe('line-meter busy');
    expect(await u.locator('.line-meter i.on').count()).toBe(35);
    await s.emit('hub-progress', { id: 'ovlen-multitrack', phase: 'install', progress: -1, error: '' });
    await u.locator('.btn.pill:text-is("Working")').waitFor();
    await s.emit('hub-progress', { id: 'ovlen-multitrack', phase: 'done', progress: 1, error: '' });
    await u.locator('.line-meter.done').waitFor();
    expect(await u.locator('.line-meter i.on').count()).toBe(36);

    await s.settle('hub_install', { value: [] });
    await s.shown('.toast');
    await s.page.clock.runFor(1199);
    expect(await u.locator('.line-meter').count()).toBe(1);
    await s.page.clock.runFor(1);
    await u.locator('.line-meter').waitFor({ state: 'detached' });
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it.each([
    ['a failure per product', { value: [['ovlen-meter', 'network'], ['ovlen-glue', 'cancelled']] }, "Ovlen Meter: Can't reach the server. Check your internet.", 'toast glass bad'],
    ['only cancelled', { value: [['ovlen-meter', 'cancelled']] }, 'Cancelled.', 'toast glass'],
    ['the call refused', { error: 'busy' }, 'Another install is running, please wait.', 'toast glass bad'],
    ['an exit code', { value: [['ovlen-meter', 'install_failed:exit 1603']] }, 'Ovlen Meter: Installation failed. (exit 1603)', 'toast glass bad'],
  ])('%s: one toast, no entry left', async (_, answer, text, cls) => {
    const s = await rack({ answers: { hub_install: answer } });
    await unit(s, 'METER').locator('.btn-accent').click();
    await s.page.locator(`.toast:text-is("${text}")`).waitFor();
    expect(await s.page.getAttribute('.toast', 'class')).toBe(cls);
    expect(await s.page.locator('.line-meter').count()).toBe(0);
    await s.close();
  });

  it('uninstall through the confirmation', async () => {
    const s = await rack({ answers: { hub_uninstall: { pending: true } } });
    const u = unit(s, 'GLUE');
    await u.locator('.pull').click();
    await u.locator('.danger-outline').click();
    await s.shown('.overlay');
    expect(await s.text('.overlay .dialog')).toBe(
      'UNINSTALL\nUninstall Ovlen Glue?\n\nRemoves VST3, AAX from this computer. Your presets and projects are not touched. Sessions using it will show it as missing until you reinstall.\n\nCANCEL\nUNINSTALL',
    );
    // a click beside the dialog closes it; one inside does not
    await s.page.click('.overlay .dialog h3');
    expect(await s.page.locator('.overlay').count()).toBe(1);
    await s.page.mouse.click(10, 10);
    await s.gone('.overlay');
    await u.locator('.danger-outline').click();
    await s.page.click('.overlay .btn-danger');
    await s.waitForCall('hub_uninstall');
    expect(await s.lastArgs('hub_uninstall')).toEqual({ id: 'ovlen-glue' });
    await s.gone('.overlay');
    expect(await u.locator('.u-status span').innerText()).toBe('Installing… (enter your computer password if asked)');
    expect(await u.locator('.line-meter').getAttribute('class')).toBe('line-meter busy');
    expect(await s.page.isDisabled('.new-chip')).toBe(true);
    // every control that starts a job is disabled; the manual and the bug report are not
    expect(await u.locator('.d-actions .btn:has-text("Reinstall")').isDisabled()).toBe(true);
    expect(await u.locator('.d-actions .danger-outline').isDisabled()).toBe(true);
    expect(await u.locator('.d-actions .btn:has-text("Report a bug")').isDisabled()).toBe(false);
    expect(await unit(s, 'METER').locator('.btn-accent').isDisabled()).toBe(true);
    await s.settle('hub_uninstall', { value: null });
    await s.page.locator('.toast:text-is("Ovlen Glue was removed.")').waitFor();
    await u.locator('.line-meter').waitFor({ state: 'detached' });
    expect(await unit(s, 'METER').locator('.btn-accent').isDisabled()).toBe(false);
    await s.waitForCall('hub_rescan');
    await s.close();
  });

  it('a cancelled uninstall shows nothing, a failed one its text', async () => {
    const s = await rack({ lang: 'vi', answers: { hub_uninstall: [{ error: 'cancelled' }, { error: 'uninstall_failed' }] } });
    const u = unit(s, 'GLUE');
    await u.locator('.pull').click();
    await u.locator('.danger-outline').click();
    await s.page.click('.overlay .btn-danger');
    await s.waitForCall('hub_rescan');
    expect(await s.page.locator('.toast').count()).toBe(0);
    await u.locator('.danger-outline').click();
    await s.page.click('.overlay .btn-danger');
    await s.page.locator('.toast:text-is("Gỡ không thành công.")').waitFor();
    await s.close();
  });
});

describe('open, manual and location', () => {
  it('call their commands with their arguments; failures show a toast', async () => {
    const app = {
      ...MULTITRACK,
      status: 'installed',
      latest_error: '',
      installed: { version: '3.0.0', locations: [{ format: 'App', path: 'C:\\Program Files\\Ovlen Multitrack', version: '3.0.0' }] },
      manual: { vi: '', en: 'https://example.com/m' },
    };
    const s = await rack({
      view: hubView([app, GLUE]),
      answers: { hub_open: { value: null }, hub_manual: { error: 'no_manual' }, hub_reveal: { error: 'open_failed' } },
    });
    const u = unit(s, 'MULTITRACK');
    await u.locator('.u-body .ghost-pill').click();
    await s.waitForCall('hub_open');
    expect(await s.lastArgs('hub_open')).toEqual({ id: 'ovlen-multitrack' });
    await u.locator('.u-title').click();
    expect(await u.locator('.u-title').getAttribute('aria-expanded')).toBe('true');
    await u.locator('.d-actions .btn:has-text("User manual")').click();
    await s.page.locator('.toast:text-is("The user manual is coming soon.")').waitFor();
    expect(await s.lastArgs('hub_manual')).toEqual({ id: 'ovlen-multitrack', en: true });
    await u.locator('.locs .icon-btn').click();
    await s.page.locator('.toast:text-is("Couldn\'t open it.")').waitFor();
    expect(await s.lastArgs('hub_reveal')).toEqual({ id: 'ovlen-multitrack', path: 'C:\\Program Files\\Ovlen Multitrack' });
    // one drawer at a time
    await unit(s, 'GLUE').locator('.pull').click();
    expect(await s.page.locator('.drawer-tray').count()).toBe(1);
    expect(await s.page.getAttribute('.slot.open .u-name', 'class')).toBe('u-name');
    expect(await s.text('.slot.open .u-name')).toBe('GLUE');
    await s.close();
  });
});

describe('drawer', () => {
  it('a location without a version shows no lone "v"', async () => {
    const glue = {
      ...GLUE,
      installed: {
        version: '1.4.0',
        locations: [
          { ...GLUE.installed.locations[0] },
          { ...GLUE.installed.locations[1], version: '' },
          { format: 'CLAP', path: 'C:\\Program Files\\Common Files\\CLAP\\Ovlen Glue.clap' },
        ],
      },
    };
    const s = await rack({ view: hubView([glue]) });
    await unit(s, 'GLUE').locator('.pull').click();
    const rows = await s.page.locator('.locs li').evaluateAll((els) =>
      els.map((e) => [e.querySelector('.fmt').textContent, e.querySelector('.ver').textContent]),
    );
    expect(rows).toEqual([
      ['VST3', 'v1.4.0'],
      ['AAX', ''],
      ['CLAP', ''],
    ]);
    await s.close();
  });
});

describe('long names', () => {
  it('a name that needs three lines shows all three at 1000 px, inside its unit', async () => {
    const name = 'HARMONIC SATURATION CONSOLE';
    const long = { ...GLUE, name: 'Ovlen Harmonic Saturation Console' };
    const s = await rack({ view: hubView([long, METER]), viewport: { width: 1000, height: 640 } });
    await s.page.evaluate(() => document.fonts.ready);
    const u = unit(s, name);
    // three lines of 29 px, none of them cut off
    expect(await nameShape(u)).toEqual({ lines: 3, height: 3 * 29 });
    const [box, title] = await Promise.all([u.locator('.unit').boundingBox(), u.locator('.u-title').boundingBox()]);
    expect(box.height).toBeGreaterThanOrEqual(112);
    expect(title.y).toBeGreaterThanOrEqual(box.y);
    expect(title.y + title.height).toBeLessThanOrEqual(box.y + box.height);
    await s.page.mouse.move(0, 0);
    await s.screenshot('rack-long-name-1000');
    await s.close();
  });
});

describe('panel art', () => {
  const svgAnimations = (s) => s.page.locator('.panel-art animate, .panel-art animateTransform').count();
  const needle = (s) => s.page.locator('.screen.meter svg > g:last-child').getAttribute('transform');

  it('motion off removes the vector animations without a reload, and on adds them again', async () => {
    const s = await rack();
    expect(await svgAnimations(s)).toBe(4);
    const navigations = await s.page.evaluate(() => performance.getEntriesByType('navigation').length);
    await s.page.click('.motion-btn');
    await s.shown('.hub.wall.no-motion');
    expect(await svgAnimations(s)).toBe(0);
    const rest = Number(/^rotate\(([-\d.]+) 120 246\)$/.exec(await needle(s))[1]);
    expect(rest).toBeCloseTo(2.17, 2);
    const gr = await s.page.locator('.gr-meter i').evaluateAll((els) => els.map((e) => getComputedStyle(e).animationName));
    expect(new Set(gr)).toEqual(new Set(['none']));
    await s.page.click('.motion-btn');
    await s.page.locator('.hub.wall:not(.no-motion)').waitFor();
    expect(await svgAnimations(s)).toBe(4);
    expect(await s.page.evaluate(() => performance.getEntriesByType('navigation').length)).toBe(navigations);
    expect(await s.storage('ovlen-hub-motion')).toBe('on');
    await s.close();
  });

  it('the language switch changes only the chord caption among the screens', async () => {
    const s = await rack({ lang: 'vi' });
    const heads = () => s.page.locator('.screen .t-head').allInnerTexts();
    const vi = await heads();
    await s.page.click('.lang-sw button:text-is("EN")');
    await s.page.locator('.lang-sw button.on:text-is("EN")').waitFor();
    const en = await heads();
    expect(vi).toEqual(['GLUE · GAIN REDUCTION\ndB', 'MOMENTARY · LU\n−14.0 LUFS', 'MULTITRACK\nREADY', 'VÒNG HỢP ÂM\n♩ = 92']);
    expect(en).toEqual(['GLUE · GAIN REDUCTION\ndB', 'MOMENTARY · LU\n−14.0 LUFS', 'MULTITRACK\nREADY', 'CHORD LOOP\n♩ = 92']);
    expect(await s.page.locator('.screen').evaluateAll((els) => els.map((e) => e.className))).toEqual([
      'screen grs',
      'screen meter',
      'screen tracks',
      'screen vocal',
      'screen degrees',
    ]);
    await s.close();
  });
});

describe('bad input', () => {
  it('draws what it can and never throws', async () => {
    const long = 'Ovlen ' + 'Supercalifragilistic'.repeat(8);
    const view = hubView([
      { id: 'x1', name: long, kind: 'plugin', status: 'available', latest: { version: '1', url: 'u' }, formats: [], category: { vi: 'C'.repeat(200) } },
      { id: 'x1', name: 'Twin', kind: 'plugin', status: 'what', latest: null, installed: { version: '', locations: [] } },
      { id: 'x3', kind: 'spaceship', status: 42, features: 'nope', manual: null, formats: null },
      { id: 'x4', name: '<b>bold</b>', kind: 'app', status: 'update', latest: null, installed: null },
      null,
    ]);
    const s = await rack({ view });
    await s.page.evaluate(() => document.fonts.ready);
    expect(await names(s)).toEqual([long.slice(6).toUpperCase(), 'TWIN', '', '<B>BOLD</B>']);
    expect(await s.page.locator('.u-name b').count()).toBe(0);
    expect(await s.page.locator('.tabs button').first().textContent()).toBe('All4');
    // a long name wraps whole inside its unit, which grows for it; the category stays one line
    const longUnit = unit(s, long.slice(6).toUpperCase());
    const [box, nameBox] = await Promise.all([longUnit.locator('.unit').boundingBox(), longUnit.locator('.u-name').boundingBox()]);
    expect(box.height).toBeGreaterThan(112);
    expect(nameBox.y + nameBox.height).toBeLessThanOrEqual(box.y + box.height);
    const shape = await nameShape(longUnit);
    expect(shape.lines).toBeGreaterThan(3);
    expect(shape.height).toBe(shape.lines * 29);
    const title = await s.page.locator('.u-title').first().evaluate((e) => [e.scrollWidth, e.clientWidth, getComputedStyle(e.querySelector('.u-cat')).textOverflow]);
    expect(title[0]).toBeLessThanOrEqual(title[1]);
    expect(title[2]).toBe('ellipsis');
    for (const slot of await s.page.locator('.slot').all()) await slot.locator('.pull').click();
    for (const entry of [
      { id: 'x1', phase: 'download', progress: 7 },
      { id: 'x1', phase: 'download', progress: Number.NaN },
      { id: 'x4', phase: 'done', progress: 'soon' },
      { id: 'nobody', phase: 'install', progress: -1 },
      { id: 'x3', phase: 'weird' },
    ]) {
      await s.emit('hub-progress', entry);
    }
    // both entries of the shared id follow its progress
    await s.page.locator('.u-status span:text-is("Downloading…")').nth(1).waitFor();
    expect(s.errors).toEqual([]);
    await s.close();
  });
});

describe.each([
  ['1120', { width: 1120, height: 720 }],
  ['1000', { width: 1000, height: 640 }],
])('look at %s px', (name, viewport) => {
  it('the five compiled-in products, a drawer, an install and the confirmation', async () => {
    const s = await rack({ viewport, answers: { hub_install: { pending: true } } });
    await s.page.evaluate(() => document.activeElement?.blur());
    await s.screenshot(`rack-all-${name}`);
    expect(await s.page.locator('.panel-art').first().isVisible()).toBe(name === '1120');
    // the header's controls stay between the ears
    const [body, avatar] = await Promise.all([s.page.locator('.u1-body').boundingBox(), s.page.locator('.avatar-btn').boundingBox()]);
    expect(avatar.x + avatar.width).toBeLessThanOrEqual(body.x + body.width);
    const u = (await s.page.locator('.unit').first().boundingBox());
    expect(u.height).toBe(112);

    await unit(s, 'GLUE').locator('.pull').click();
    await s.page.mouse.move(0, 0);
    await s.screenshot(`rack-drawer-${name}`);
    await unit(s, 'GLUE').locator('.pull').click();

    await unit(s, 'METER').locator('.btn-accent').click();
    await s.waitForCall('hub_install');
    await s.emit('hub-progress', { id: 'ovlen-meter', phase: 'download', progress: 0.62, error: '' });
    await unit(s, 'METER').locator('.u-status span:text-is("Downloading 62%")').waitFor();
    // the lit segments have taken their colour
    await s.page.waitForFunction(() => {
      const lit = document.querySelectorAll('.line-meter i.on');
      return lit.length === 22 && getComputedStyle(lit[21]).backgroundColor === 'rgb(91, 214, 138)';
    });
    await s.page.mouse.move(0, 0);
    await s.screenshot(`rack-install-${name}`);
    await s.settle('hub_install', { value: [] });

    await unit(s, 'GLUE').locator('.pull').click();
    await unit(s, 'GLUE').locator('.danger-outline').click();
    await s.shown('.overlay .dialog');
    await s.page.evaluate(() => document.getAnimations().forEach((a) => a.effect.getComputedTiming().iterations !== Infinity && a.finish()));
    await s.page.mouse.move(0, 0);
    await s.screenshot(`rack-uninstall-${name}`);
    expect(s.errors).toEqual([]);
    await s.close();
  });
});
