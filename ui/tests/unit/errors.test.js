import { describe, expect, it } from 'vitest';
import { accountErrorText, installErrorText } from '../../src/app/errors.js';

describe('installErrorText', () => {
  it.each([
    ['install_failed:exit 1603', true, 'Installation failed. (exit 1603)'],
    ['install_failed:exit 1603', false, 'Cài đặt không thành công. (exit 1603)'],
    ['no_dir', true, 'Something went wrong.'],
    ['unknown', false, 'Có lỗi xảy ra.'],
    ['cancelled', true, 'Cancelled.'],
    ['cancelled', false, 'Đã huỷ.'],
    ['network', true, "Can't reach the server. Check your internet."],
    ['app_running', false, 'App đang mở. Đóng app rồi bấm lại.'],
    ['', true, 'Something went wrong.'],
    // a refusal of the shell: no row, the text after the first ":" as detail
    ['Command x not allowed by ACL: because', true, 'Something went wrong. ( because)'],
    // only the first ":" splits; the detail keeps the others
    ['install_failed:C:\\Setup.exe: access denied', true, 'Installation failed. (C:\\Setup.exe: access denied)'],
    ['server:', true, 'The server is busy, try again later. ()'],
    // keys are matched whole, never by prefix or from the prototype
    ['networks', true, 'Something went wrong.'],
    ['constructor', true, 'Something went wrong.'],
    ['toString:x', false, 'Có lỗi xảy ra. (x)'],
  ])('%j (english %s)', (code, english, text) => {
    expect(installErrorText(code, english)).toBe(text);
  });

  it('cuts the detail to its first 160 UTF-16 code units', () => {
    const detail = 'x'.repeat(150) + 'ổ'.repeat(50);
    expect(installErrorText(`disk:${detail}`, true)).toBe(
      `Couldn't write the file (disk full or no permission). (${detail.slice(0, 160)})`,
    );
    const exact = 'y'.repeat(160);
    expect(installErrorText(`busy:${exact}`, true)).toBe(`Another install is running, please wait. (${exact})`);
  });
});

describe('accountErrorText', () => {
  it.each([
    ['cooldown', false, 'Vừa gửi mã rồi, đợi khoảng 1 phút rồi gửi lại.'],
    ['code_wrong', true, 'Wrong code, check your email again.'],
    ['network', true, "Can't reach the server. Check your internet and try again."],
    ['server', false, 'Máy chủ đang bận, thử lại sau ít phút.'],
    ['mail_quota', false, 'Hôm nay hệ thống đã gửi quá nhiều email. Hãy đăng nhập bằng Google.'],
    // the tables are separate: install codes have no row here
    ['install_failed', true, 'Something went wrong, please try again.'],
    // the whole text is the key: no detail, no split
    ['code_wrong:3', true, 'Something went wrong, please try again.'],
    ['Lỗi lưu tài khoản: Permission denied', false, 'Có lỗi xảy ra, thử lại nhé.'],
    ['', false, 'Có lỗi xảy ra, thử lại nhé.'],
    ['__proto__', true, 'Something went wrong, please try again.'],
  ])('%j (english %s)', (code, english, text) => {
    expect(accountErrorText(code, english)).toBe(text);
  });
});
