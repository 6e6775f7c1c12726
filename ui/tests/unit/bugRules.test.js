import { describe, expect, it } from 'vitest';
import {
  base64Part,
  bugTargets,
  needsRedraw,
  redrawSize,
  screenshotName,
  selectedTarget,
  sendErrorText,
  sentToastText,
  takenFiles,
  targetLabel,
  versionsExtra,
} from '../../src/bug/rules.js';

const VIEW = {
  hub_version: '1.2.9',
  products: [
    { id: 'a', name: 'Alpha', installed: { version: '2.0.1' } },
    { id: 'b', name: 'Beta' },
    { id: 'c', name: 'Gamma', installed: {} },
  ],
};

describe('bug targets', () => {
  it('the program, then the installed products in order', () => {
    expect(bugTargets(VIEW)).toEqual([
      { id: 'hub', name: 'Ovlen Hub', version: '1.2.9' },
      { id: 'a', name: 'Alpha', version: '2.0.1' },
      { id: 'c', name: 'Gamma', version: '' },
    ]);
  });

  it('without a view only the program, without a version', () => {
    const targets = bugTargets(null);
    expect(targets).toEqual([{ id: 'hub', name: 'Ovlen Hub', version: '' }]);
    expect(targetLabel(targets[0])).toBe('Ovlen Hub');
    expect(versionsExtra(targets, true, 'en')).toBe('');
  });

  it('a selected id no longer listed falls back to the program', () => {
    expect(selectedTarget(bugTargets(VIEW), 'gone').id).toBe('hub');
    expect(selectedTarget(bugTargets(VIEW), 'c').name).toBe('Gamma');
  });
});

describe('versions line', () => {
  it.each([
    [true, 'en', 'Installed: Ovlen Hub 1.2.9, Alpha 2.0.1'],
    [true, 'vi', 'Đã cài: Ovlen Hub 1.2.9, Alpha 2.0.1'],
    [false, 'en', ''],
  ])('include %s in %s', (include, language, extra) => {
    expect(versionsExtra(bugTargets(VIEW), include, language)).toBe(extra);
  });
});

const file = (type) => ({ type });

describe('intake selection', () => {
  it.each([
    [[file('image/png'), file('application/pdf'), file('image/jpeg')], 0, ['image/png', 'image/jpeg']],
    [[file('image/png'), file('image/gif'), file('image/webp'), file('image/png')], 0, ['image/png', 'image/gif', 'image/webp']],
    [[file('image/png'), file('image/gif')], 2, ['image/png']],
    [[file('image/png')], 3, []],
    [[file('text/plain'), file('')], 0, []],
  ])('%j with %i attached', (files, attached, types) => {
    expect(takenFiles(files, attached).map((f) => f.type)).toEqual(types);
  });
});

describe('screenshot sizes and names', () => {
  it.each([
    [1258291, false],
    [1258292, true],
  ])('%i bytes redrawn: %s', (size, redrawn) => {
    expect(needsRedraw(size)).toBe(redrawn);
  });

  it.each([
    [4000, 3000, 1800, 1350],
    [3000, 4000, 1350, 1800],
    [1000, 800, 1000, 800],
    [1800, 1800, 1800, 1800],
    [3601, 1, 1800, 0], // below a half rounds down (such an image is then dropped)
    [3600, 1, 1800, 1], // exactly a half rounds up
    [5000, 2001, 1800, 720],
  ])('%i x %i -> %i x %i', (w, h, rw, rh) => {
    expect(redrawSize(w, h)).toEqual({ width: rw, height: rh });
  });

  it.each([
    ['shot.png', true, 'shot.png'],
    ['', false, 'screenshot.png'],
    ['', true, 'screenshot.jpg'],
    [undefined, false, 'screenshot.png'],
  ])('%j redrawn %s -> %s', (name, redrawn, out) => {
    expect(screenshotName(name, redrawn)).toBe(out);
  });

  it.each([
    ['data:image/png;base64,QUJD', 'QUJD'],
    ['data:,', ''],
    ['data:image/png;base64', ''],
    ['data:a,b,c', 'b,c'],
  ])('%s -> %j', (url, data) => {
    expect(base64Part(url)).toBe(data);
  });
});

describe('send texts', () => {
  it.each([
    ['network', 'vi', 'Không gửi được: kiểm tra mạng rồi thử lại.'],
    ['network', 'en', "Couldn't send: check your connection and try again."],
    ['server', 'en', "Couldn't send, please try again in a few minutes."],
    ['network:x', 'vi', 'Không gửi được, thử lại sau ít phút nhé.'],
  ])('%s in %s', (error, language, text) => {
    expect(sendErrorText(error, language)).toBe(text);
  });

  it.each([
    ['R-17', 'vi', 'Đã gửi báo lỗi (R-17). Cảm ơn bạn!'],
    ['R-17', 'en', 'Report sent (R-17). Thank you!'],
    ['', 'vi', 'Đã gửi báo lỗi. Cảm ơn bạn!'],
    [null, 'en', 'Report sent. Thank you!'],
  ])('%j in %s', (id, language, text) => {
    expect(sentToastText(id, language)).toBe(text);
  });
});
