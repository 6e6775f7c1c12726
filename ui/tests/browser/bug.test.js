import { describe, expect, it } from 'vitest';
import { ACCOUNT, RACK, start } from './harness.js';
import { hubView } from './catalog.js';
import { installFileMaker } from './images.js';

const DIALOG = '.overlay .bug-dialog';

// The settings screen's "Report a bug", or a product drawer's.
async function dialog({ lang = 'en', view = hubView(), answers = {}, from = 'settings' } = {}) {
  const s = await start({
    storage: { 'ovlen-hub-lang': lang },
    answers: { account_load: { value: ACCOUNT }, hub_load: { value: view }, ...answers },
  });
  await s.shown(RACK);
  await s.page.evaluate(installFileMaker);
  if (from === 'settings') {
    await s.page.click('.avatar-btn');
    await s.page.locator('.settings .btn').filter({ hasText: lang === 'en' ? 'Report a bug' : 'Báo lỗi' }).click();
  } else {
    const slot = s.page.locator('.slot', { has: s.page.locator(`.u-name:text-is("${from}")`) });
    await slot.locator('.u-title').click();
    await slot.locator('.d-actions .btn').filter({ hasText: lang === 'en' ? 'Report a bug' : 'Báo lỗi' }).click();
  }
  await s.shown(DIALOG);
  return s;
}

const shotCount = (s) => s.page.locator(`${DIALOG} .shot:not(.add)`).count();
const waitShots = (s, n) =>
  s.page.waitForFunction((k) => document.querySelectorAll('.bug-dialog .shot:not(.add)').length === k, n);
const paste = (s, specs) => s.page.evaluate((x) => window.__paste(x), specs);
const drop = (s, specs, selector = DIALOG) => s.page.evaluate(([sel, x]) => window.__drop(sel, x), [selector, specs]);
const sendButton = (s) => s.page.locator(`${DIALOG} .dialog-actions .btn-accent`);
const sent = (s) => s.page.evaluate(() => window.__sentImages());
const PNG = (more = {}) => ({ type: 'image/png', ...more });

const TEXTS = {
  vi: {
    head: 'BÁO LỖI · GÓP Ý',
    close: 'Đóng',
    title: 'Gặp lỗi? Kể tụi mình nghe',
    field: 'Lỗi ở đâu',
    placeholder: 'Bạn đang làm gì thì gặp lỗi? Lỗi trông thế nào? Kể càng rõ tụi mình sửa càng nhanh.',
    add: 'Thêm ảnh',
    hint: 'Không bắt buộc. Dán (⌘V) hoặc kéo thả ảnh chụp màn hình vào đây, tối đa 3 ảnh.',
    versions: 'Gửi kèm phiên bản các phần mềm Ovlen trên máy (giúp tìm lỗi nhanh hơn)',
    actions: ['Tụi mình trả lời qua mai.tran@example.com', 'Thôi', 'Gửi'],
    remove: 'Bỏ ảnh',
    extra: 'Đã cài: Ovlen Hub 1.2.9, Ovlen Glue 1.4.0, Ovlen Meter 2.0.3',
    toast: 'Đã gửi báo lỗi (R-42). Cảm ơn bạn!',
    toastNoId: 'Đã gửi báo lỗi. Cảm ơn bạn!',
    network: 'Không gửi được: kiểm tra mạng rồi thử lại.',
    other: 'Không gửi được, thử lại sau ít phút nhé.',
  },
  en: {
    head: 'REPORT A BUG · FEEDBACK',
    close: 'Close',
    title: 'Something wrong? Tell us',
    field: 'Where',
    placeholder: 'What were you doing when it happened? What did you see? The more detail, the faster we can fix it.',
    add: 'Add image',
    hint: 'Optional. Paste (⌘V) or drop screenshots here, up to 3.',
    versions: 'Include versions of Ovlen software on this computer (helps us find it faster)',
    actions: ["We'll reply to mai.tran@example.com", 'Cancel', 'Send'],
    remove: 'Remove',
    extra: 'Installed: Ovlen Hub 1.2.9, Ovlen Glue 1.4.0, Ovlen Meter 2.0.3',
    toast: 'Report sent (R-42). Thank you!',
    toastNoId: 'Report sent. Thank you!',
    network: "Couldn't send: check your connection and try again.",
    other: "Couldn't send, please try again in a few minutes.",
  },
};

describe.each(['vi', 'en'])('bug dialog in %s', (lang) => {
  const want = TEXTS[lang];

  it('texts, targets, focus, and sending with the versions line', async () => {
    const s = await dialog({ lang, answers: { report_bug: { value: 'R-42' } } });
    const d = s.page.locator(DIALOG);
    expect(await d.locator('.bug-head .eyebrow').textContent()).toBe(want.head);
    expect(await d.locator('.bug-head .eyebrow svg').count()).toBe(1);
    expect(await d.locator('.bug-head .icon-btn').getAttribute('title')).toBe(want.close);
    expect(await d.locator('h3').textContent()).toBe(want.title);
    expect(await d.locator('label.bug-field').evaluate((el) => el.firstChild.textContent)).toBe(want.field);
    expect(await d.locator('select option').evaluateAll((els) => els.map((o) => [o.value, o.textContent]))).toEqual([
      ['hub', 'Ovlen Hub 1.2.9'],
      ['ovlen-glue', 'Ovlen Glue 1.4.0'],
      ['ovlen-meter', 'Ovlen Meter 2.0.3'],
    ]);
    expect(await d.locator('select').inputValue()).toBe('hub');
    expect(await d.locator('textarea').getAttribute('placeholder')).toBe(want.placeholder);
    expect(await d.locator('textarea').getAttribute('maxlength')).toBe('5000');
    expect(await d.locator('textarea').evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await d.locator('.shots .shot.add').textContent()).toBe(want.add);
    expect(await d.locator('.shots .hint').textContent()).toBe(want.hint);
    expect(await d.locator('label.checkbox-row.bug-info').textContent()).toBe(want.versions);
    expect(await d.locator('label.bug-info input[type=checkbox]').isChecked()).toBe(true);
    expect(await d.locator('.dialog-actions > *').evaluateAll((els) => els.map((e) => [e.className, e.textContent]))).toEqual([
      ['muted grow small-text', want.actions[0]],
      ['btn', want.actions[1]],
      ['btn btn-accent', want.actions[2]],
    ]);
    expect(await d.locator('.bug-error').count()).toBe(0);

    // white space alone does not make a message
    await d.locator('textarea').fill('   \n ');
    expect(await sendButton(s).isDisabled()).toBe(true);
    await d.locator('textarea').fill('  The meter freezes.\n');
    await d.locator('select').selectOption('ovlen-meter');
    await sendButton(s).click();
    await s.shown('.toast');
    expect(await s.lastArgs('report_bug')).toEqual({
      product: 'Ovlen Meter',
      version: '2.0.3',
      message: 'The meter freezes.',
      extra: want.extra,
      images: [],
    });
    expect(await s.page.locator('.toast').innerText()).toBe(want.toast);
    expect(await s.page.getAttribute('.toast', 'class')).toBe('toast glass');
    expect(await s.page.locator('.overlay').count()).toBe(0);
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it('sending without the versions line, and a reply without an id', async () => {
    const s = await dialog({ lang, from: 'GLUE', answers: { report_bug: { value: '' } } });
    expect(await s.page.locator(`${DIALOG} select`).inputValue()).toBe('ovlen-glue');
    await s.page.locator(`${DIALOG} label.bug-info`).click();
    await s.page.locator(`${DIALOG} textarea`).fill('Crash');
    await sendButton(s).click();
    await s.shown('.toast');
    expect(await s.lastArgs('report_bug')).toEqual({ product: 'Ovlen Glue', version: '1.4.0', message: 'Crash', extra: '', images: [] });
    expect(await s.page.locator('.toast').innerText()).toBe(want.toastNoId);
    await s.close();
  });

  it('a network failure and another failure keep the input', async () => {
    const s = await dialog({ lang, answers: { report_bug: [{ error: 'network' }, { error: 'server' }, { value: 'R-42' }] } });
    await paste(s, [PNG()]);
    await waitShots(s, 1);
    await s.page.locator(`${DIALOG} select`).selectOption('ovlen-glue');
    await s.page.locator(`${DIALOG} label.bug-info`).click();
    await s.page.locator(`${DIALOG} textarea`).fill('Help');
    await sendButton(s).click();
    await s.shown(`${DIALOG} .bug-error`);
    expect(await s.text(`${DIALOG} .bug-error`)).toBe(want.network);
    const kept = async () => {
      expect(await s.page.locator(`${DIALOG} textarea`).inputValue()).toBe('Help');
      expect(await s.page.locator(`${DIALOG} select`).inputValue()).toBe('ovlen-glue');
      expect(await s.page.locator(`${DIALOG} label.bug-info input`).isChecked()).toBe(false);
      expect(await shotCount(s)).toBe(1);
      expect(await sendButton(s).isDisabled()).toBe(false);
    };
    await kept();
    await sendButton(s).click();
    await s.page.waitForFunction((t) => document.querySelector('.bug-error')?.textContent === t, want.other);
    await kept();
    await sendButton(s).click();
    await s.shown('.toast');
    const calls = await s.calls('report_bug');
    expect(calls.length).toBe(3);
    expect(calls[2].args.images.length).toBe(1);
    expect(calls[2].args.extra).toBe('');
    await s.close();
  });
});

describe('bug dialog intake', () => {
  it('paste: images only, at most three; text pastes go to the field', async () => {
    const s = await dialog();
    expect(await paste(s, [{ name: 'notes.txt', type: 'text/plain', text: 'x' }])).toBe(false);
    const taken = await paste(s, [
      PNG({ color: '#e33' }),
      { name: 'doc.pdf', type: 'application/pdf', text: '%PDF-1.4' },
      PNG({ color: '#3e3' }),
      PNG({ color: '#33e', type: 'image/jpeg', name: 'c.jpg' }),
      PNG({ color: '#ee3' }),
    ]);
    expect(taken).toBe(true);
    await waitShots(s, 3);
    expect(await s.page.locator(`${DIALOG} .shot.add`).count()).toBe(0);
    expect(await s.page.locator(`${DIALOG} textarea`).inputValue()).toBe('');
    expect(await s.page.locator(`${DIALOG} .shot img`).evaluateAll((els) => els.map((e) => [e.alt, e.src.startsWith('blob:')]))).toEqual(
      Array(3).fill(['', true]),
    );
    // with three attached, further images are ignored
    await paste(s, [PNG()]);
    await drop(s, [PNG()]);
    expect(await shotCount(s)).toBe(3);

    // removing one brings back the add tile; the order is kept
    expect(await s.page.locator(`${DIALOG} .shot > button`).first().getAttribute('title')).toBe('Remove');
    await s.page.locator(`${DIALOG} .shot > button`).nth(1).click();
    await waitShots(s, 2);
    await s.shown(`${DIALOG} .shot.add`);
    await s.page.locator(`${DIALOG} textarea`).fill('x');
    await sendButton(s).click();
    await s.waitForCall('report_bug');
    expect((await sent(s)).map((i) => [i.name, i.mime, i.keys])).toEqual([
      ['shot.png', 'image/png', ['data', 'mime', 'name']],
      ['c.jpg', 'image/jpeg', ['data', 'mime', 'name']],
    ]);
    await s.close();
  });

  it('drop: a PDF with a PNG adds the PNG; with two attached only the first of two', async () => {
    const s = await dialog();
    expect(await drop(s, [{ name: 'doc.pdf', type: 'application/pdf', text: '%PDF' }, PNG({ name: 'one.png' })])).toBe(true);
    await waitShots(s, 1);
    await drop(s, [PNG({ name: 'two.png' })]);
    await waitShots(s, 2);
    await drop(s, [PNG({ name: 'three.png' }), PNG({ name: 'four.png' })]);
    await waitShots(s, 3);
    expect(await s.page.getAttribute(DIALOG, 'class')).toBe('dialog glass bug-dialog');
    await s.page.locator(`${DIALOG} textarea`).fill('x');
    await sendButton(s).click();
    await s.waitForCall('report_bug');
    expect((await sent(s)).map((i) => i.name)).toEqual(['one.png', 'two.png', 'three.png']);
    await s.close();
  });

  it('drag-over outlines the box; a drop on the overlay or outside any dialog is only stopped', async () => {
    const s = await dialog();
    await s.page.evaluate(() => {
      const box = document.querySelector('.bug-dialog');
      box.dispatchEvent(new DragEvent('dragover', { dataTransfer: new DataTransfer(), bubbles: true, cancelable: true }));
    });
    await s.page.waitForFunction(() => document.querySelector('.bug-dialog').classList.contains('drag'));
    await s.page.evaluate(() => document.querySelector('.bug-dialog').dispatchEvent(new DragEvent('dragleave', { bubbles: true })));
    await s.page.waitForFunction(() => !document.querySelector('.bug-dialog').classList.contains('drag'));
    // on the overlay beside the box: not taken, but the view does not open the file
    expect(await drop(s, [PNG()], '.overlay')).toBe(true);
    expect(await drop(s, [PNG()], 'body')).toBe(true);
    expect(await shotCount(s)).toBe(0);
    // dragged text is left to its normal drop
    const textDrop = await s.page.evaluate(() => {
      const dataTransfer = new DataTransfer();
      dataTransfer.setData('text/plain', 'words');
      const ev = new DragEvent('drop', { dataTransfer, bubbles: true, cancelable: true });
      document.body.dispatchEvent(ev);
      return ev.defaultPrevented;
    });
    expect(textDrop).toBe(false);
    await s.close();
  });

  it('pick: several files through the picker, non-images ignored, picked again', async () => {
    const s = await dialog();
    const files = await s.page.evaluate(async () => {
      const out = [];
      for (const spec of [{ name: 'a.png' }, { name: 'b.txt', type: 'text/plain', text: 'hello' }, { name: 'c.png' }, { name: 'd.png' }, { name: 'e.png' }]) {
        const f = await window.__file({ type: 'image/png', ...spec });
        const bytes = new Uint8Array(await f.arrayBuffer());
        out.push({ name: f.name, mimeType: f.type, bytes: Array.from(bytes) });
      }
      return out;
    });
    const input = s.page.locator(`${DIALOG} input[type=file]`);
    expect(await input.getAttribute('accept')).toBe('image/*');
    expect(await input.getAttribute('multiple')).toBe('');
    const payload = files.map((f) => ({ name: f.name, mimeType: f.mimeType, buffer: Buffer.from(f.bytes) }));
    await input.setInputFiles(payload.slice(0, 2));
    await waitShots(s, 1);
    expect(await input.evaluate((el) => el.value)).toBe('');
    await input.setInputFiles(payload.slice(0, 1)); // the same file again
    await waitShots(s, 2);
    await input.setInputFiles(payload.slice(2));
    await waitShots(s, 3);
    await s.page.locator(`${DIALOG} textarea`).fill('x');
    await sendButton(s).click();
    await s.waitForCall('report_bug');
    expect((await sent(s)).map((i) => i.name)).toEqual(['a.png', 'a.png', 'c.png']);
    await s.close();
  });

  it('large images are redrawn as JPEG at most 1800 px; up to 1,258,291 bytes go as they are', async () => {
    const s = await dialog();
    await drop(s, [PNG({ w: 4000, h: 3000, flat: true, name: 'shot.png', size: 1_300_000 }), PNG({ w: 300, h: 200, name: 'edge.png', size: 1_258_291 })]);
    await waitShots(s, 2);
    await paste(s, [PNG({ w: 1000, h: 800, flat: true, name: '', size: 2_000_000 })]);
    await waitShots(s, 3);
    await s.page.locator(`${DIALOG} textarea`).fill('x');
    await sendButton(s).click();
    await s.waitForCall('report_bug');
    const images = await sent(s);
    expect(images.map(({ name, mime, w, h }) => ({ name, mime, w, h }))).toEqual([
      { name: 'shot.png', mime: 'image/jpeg', w: 1800, h: 1350 },
      { name: 'edge.png', mime: 'image/png', w: 300, h: 200 },
      { name: 'screenshot.jpg', mime: 'image/jpeg', w: 1000, h: 800 },
    ]);
    expect(images[1].bytes).toBe(1_258_291);
    await s.close();
  });

  it('one byte over the limit is redrawn; a small image without a name is "screenshot.png"', async () => {
    const s = await dialog();
    await paste(s, [PNG({ w: 300, h: 200, name: 'over.png', size: 1_258_292 }), PNG({ w: 30, h: 20, name: '' })]);
    await waitShots(s, 2);
    await s.page.locator(`${DIALOG} textarea`).fill('x');
    await sendButton(s).click();
    await s.waitForCall('report_bug');
    expect((await sent(s)).map(({ name, mime, w, h }) => [name, mime, w, h])).toEqual([
      ['over.png', 'image/jpeg', 300, 200],
      ['screenshot.png', 'image/png', 30, 20],
    ]);
    await s.close();
  });

  it('a batch with an image that cannot be decoded adds nothing', async () => {
    const s = await dialog();
    await paste(s, [PNG({ name: 'good.png' }), { name: 'bad.png', type: 'image/png', text: 'x'.repeat(1_300_000) }]);
    await paste(s, [PNG({ name: 'later.png' })]);
    await waitShots(s, 1);
    await s.page.locator(`${DIALOG} textarea`).fill('x');
    await sendButton(s).click();
    await s.waitForCall('report_bug');
    expect((await sent(s)).map((i) => i.name)).toEqual(['later.png']);
    await s.close();
  });
});

describe('bug dialog message', () => {
  it('takes at most 5000 UTF-16 units', async () => {
    const s = await dialog();
    const field = s.page.locator(`${DIALOG} textarea`);
    await field.fill('a'.repeat(4999));
    await field.focus();
    await s.page.keyboard.insertText('😀'); // two units: does not fit
    await s.page.keyboard.insertText('bc');
    expect((await field.inputValue()).length).toBe(5000);
    expect((await field.inputValue()).endsWith('ab')).toBe(true);
    await s.close();
  });
});

describe('bug dialog while sending', () => {
  it('Escape and the overlay are ignored; controls are disabled; paste still adds', async () => {
    const s = await dialog({ answers: { report_bug: { pending: true } } });
    await paste(s, [PNG({ name: 'first.png' })]);
    await waitShots(s, 1);
    await s.page.locator(`${DIALOG} textarea`).fill('Stuck');
    await sendButton(s).click();
    await s.waitForCall('report_bug');
    await s.page.keyboard.press('Escape');
    await s.page.mouse.click(5, 5);
    expect(await s.page.locator(DIALOG).count()).toBe(1);
    const disabled = await s.page
      .locator(`${DIALOG} button, ${DIALOG} select, ${DIALOG} textarea, ${DIALOG} input[type=checkbox]`)
      .evaluateAll((els) => els.map((e) => e.disabled));
    expect(disabled.every(Boolean)).toBe(true);
    expect(await sendButton(s).locator('svg').getAttribute('class')).toContain('spin');
    await paste(s, [PNG({ name: 'second.png' })]);
    await waitShots(s, 2);
    expect((await s.lastArgs('report_bug')).images.map((i) => i.name)).toEqual(['first.png']);

    await s.settle('report_bug', { error: 'not_signed_in' });
    await s.shown(`${DIALOG} .bug-error`);
    // at rest again: Escape closes and the next opening starts afresh
    await s.page.keyboard.press('Escape');
    await s.gone('.overlay');
    await s.page.locator('.settings .btn').filter({ hasText: 'Report a bug' }).click();
    await s.shown(DIALOG);
    expect(await s.page.locator(`${DIALOG} textarea`).inputValue()).toBe('');
    expect(await shotCount(s)).toBe(0);
    expect(await s.page.locator(`${DIALOG} .bug-error`).count()).toBe(0);
    await s.page.mouse.click(5, 5);
    await s.gone('.overlay');
    await s.close();
  });
});

describe.each(['vi', 'en'])('bug dialog look in %s', (lang) => {
  it('three thumbnails', async () => {
    const s = await dialog({ lang });
    await paste(s, [PNG({ w: 320, h: 200, color: '#ff5a3c' }), PNG({ w: 200, h: 320, color: '#3ca0ff' }), PNG({ w: 300, h: 300, color: '#5ad27a' })]);
    await waitShots(s, 3);
    await s.page.locator(`${DIALOG} textarea`).fill(lang === 'en' ? 'The meter stops after a few minutes.' : 'Đồng hồ đứng sau vài phút.');
    const box = await s.page.locator(DIALOG).boundingBox();
    expect(box.width).toBe(540);
    const tile = await s.page.locator(`${DIALOG} .shot`).first().boundingBox();
    expect([tile.width, tile.height]).toEqual([84, 60]);
    await s.screenshot(`bug-dialog-${lang}`);
    await s.close();
  });
});
