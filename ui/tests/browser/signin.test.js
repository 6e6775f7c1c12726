import { describe, expect, it } from 'vitest';
import { ACCOUNT, RACK, start } from './harness.js';

const SEND = '.btn-accent.login-wide';
const CONFIRM = '.btn-primary.login-wide';
const EMAIL = 'input[type=email]';
const NAME = 'input[placeholder="Tên (không bắt buộc)"]';

// A start that is not the first run: the one-column sign-in card.
const signedOut = (answers = {}) => start({ storage: { 'ovlen-hub-lang': 'vi' }, answers });

describe('e-mail code sign-in', () => {
  it('enables sending only for a valid address and sends the field as it stands', async () => {
    const s = await signedOut({ account_send_code: { pending: true } });
    await s.shown('.login-google');
    expect(await s.page.locator('.welcome-card').getAttribute('class')).toBe('welcome-card');
    expect(await s.text('.wc-brand h2')).toBe('Đăng nhập Ovlen Hub');
    expect(await s.text(SEND)).toBe('Gửi mã đăng nhập');

    for (const [email, enabled] of [
      ['', false],
      ['mai@example', false],
      ['mai@example.c', false],
      ['mai tran@example.com', false],
      ['mai@x@example.com', false],
      ['mai@example.co', true],
      ['  mai@example.com  ', true],
    ]) {
      await s.page.fill(EMAIL, email);
      expect(await s.page.isEnabled(SEND), email).toBe(enabled);
    }

    // Enter in the name field does nothing; Enter in the e-mail field sends
    await s.page.fill(NAME, 'Mai');
    await s.page.press(NAME, 'Enter');
    expect(await s.calls('account_send_code')).toEqual([]);
    await s.page.press(EMAIL, 'Enter');
    await s.waitForCall('account_send_code');
    // an e-mail field drops the blanks around its value itself; the page adds
    // no trimming of its own
    expect(await s.page.inputValue(EMAIL)).toBe('mai@example.com');
    expect(await s.lastArgs('account_send_code')).toEqual({ email: 'mai@example.com', lang: 'vi' });

    // while it runs: its waiting text, fields and both ways to send disabled
    expect(await s.text(SEND)).toBe('Đang gửi mã…');
    expect(await s.page.isDisabled(SEND)).toBe(true);
    expect(await s.page.isDisabled(EMAIL)).toBe(true);
    expect(await s.page.isDisabled(NAME)).toBe(true);
    expect(await s.page.isDisabled('.login-google')).toBe(true);
    await s.page.evaluate(() => {
      const email = document.querySelector('input[type=email]');
      email.disabled = false;
      email.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    expect((await s.calls('account_send_code')).length).toBe(1);

    await s.settle('account_send_code', { value: null });
    await s.shown('.login-code');
    expect(await s.text('.login-info')).toBe(
      'Đã gửi mã 6 số tới mai@example.com. Xem cả mục Spam/Quảng cáo nếu chưa thấy.',
    );
    expect(await s.page.locator('.login-google, .login-or, input[type=email]').count()).toBe(0);
    await s.close();
  });

  it('filters the code field, submits six digits only and explains the codes', async () => {
    const s = await signedOut({
      account_send_code: [{ value: null }, { pending: true }, { pending: true }],
      account_verify_code: [{ error: 'code_wrong' }, { pending: true }],
    });
    await s.shown('.login-google');
    await s.page.fill(EMAIL, 'mai@example.com');
    await s.page.fill(NAME, ' Mai ');
    await s.page.uncheck('.login-consent input');
    await s.page.click(SEND);
    await s.shown('.login-code');

    const code = s.page.locator('.login-code');
    expect(await code.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await code.getAttribute('placeholder')).toBe('••••••');
    expect(await code.getAttribute('inputmode')).toBe('numeric');

    await code.pressSequentially('12 34-56');
    expect(await code.inputValue()).toBe('123456');
    await code.fill('');
    await s.page.keyboard.insertText('1234567');
    expect(await code.inputValue()).toBe('123456');
    await code.fill('');
    // a paste is cut to six characters before the non-digits go
    await s.page.keyboard.insertText('123 456');
    expect(await code.inputValue()).toBe('12345');
    expect(await s.page.isDisabled(CONFIRM)).toBe(true);
    await code.press('Enter');
    expect(await s.calls('account_verify_code')).toEqual([]);

    await code.pressSequentially('9');
    expect(await s.page.isEnabled(CONFIRM)).toBe(true);
    await code.press('Enter');
    await s.shown('.login-error');
    expect(await s.lastArgs('account_verify_code')).toEqual({
      email: 'mai@example.com',
      code: '123459',
      name: ' Mai ',
      consent: false,
    });
    expect(await s.text('.login-error')).toBe('Mã chưa đúng, kiểm tra lại email.');
    expect(await s.page.locator('.login-info').count()).toBe(0);
    expect(await code.inputValue()).toBe('123459');

    // a line keeps the language it was made in
    await s.page.click('.seg-2 button:has-text("English")');
    expect(await s.text(CONFIRM)).toBe('Confirm');
    expect(await s.text('.login-error')).toBe('Mã chưa đúng, kiểm tra lại email.');

    // resend: the lines go while it runs; "cooldown" keeps the code step
    await s.page.click('.login-link:has-text("Resend code")');
    await s.waitForCall('account_send_code', 2);
    expect(await s.page.locator('.login-error, .login-info').count()).toBe(0);
    expect(await s.page.isDisabled('.login-link:has-text("Resend code")')).toBe(true);
    expect(await s.page.isDisabled('.login-link:has-text("Change email")')).toBe(true);
    expect(await s.lastArgs('account_send_code')).toEqual({ email: 'mai@example.com', lang: 'en' });
    await s.settle('account_send_code', { error: 'cooldown' });
    await s.shown('.login-error');
    expect(await s.text('.login-error')).toBe('A code was just sent. Wait about a minute before resending.');
    expect(await code.inputValue()).toBe('123459');

    // a resend that succeeds empties the code and shows the info line again
    await s.page.click('.login-link:has-text("Resend code")');
    await s.settle('account_send_code', { value: null });
    await s.shown('.login-info');
    expect(await code.inputValue()).toBe('');
    expect(await s.text('.login-info')).toBe(
      "A 6-digit code was sent to mai@example.com. Check Spam/Promotions if you don't see it.",
    );

    // confirming shows its waiting text, then hands the account over
    await code.fill('000000');
    await s.page.click(CONFIRM);
    await s.waitForCall('account_verify_code', 2);
    expect(await s.text(CONFIRM)).toBe('Checking…');
    await s.settle('account_verify_code', { value: ACCOUNT });
    await s.shown(RACK);
    await s.close();
  });

  it('"Change email" goes back with the texts kept and the lines cleared', async () => {
    const s = await signedOut({ account_send_code: { value: null }, account_verify_code: { error: 'too_many' } });
    await s.shown('.login-google');
    await s.page.fill(EMAIL, 'mai@example.com');
    await s.page.fill(NAME, 'Mai');
    await s.page.click(SEND);
    await s.page.fill('.login-code', '111111');
    await s.page.click(CONFIRM);
    await s.shown('.login-error');
    expect(await s.text('.login-error')).toBe('Nhập sai quá nhiều lần, bấm gửi lại mã.');
    expect(await s.text('.login-link:has-text("Đổi email")')).toBe('Đổi email');

    await s.page.click('.login-link:has-text("Đổi email")');
    await s.shown(EMAIL);
    expect(await s.page.locator('.login-error, .login-info, .login-code').count()).toBe(0);
    expect(await s.page.inputValue(EMAIL)).toBe('mai@example.com');
    expect(await s.page.inputValue(NAME)).toBe('Mai');
    await s.close();
  });

  it.each([
    ['network', 'Không kết nối được máy chủ. Kiểm tra mạng rồi thử lại.'],
    ['mail_quota', 'Hôm nay hệ thống đã gửi quá nhiều email. Hãy đăng nhập bằng Google.'],
    ['rate_limited', 'Có lỗi xảy ra, thử lại nhé.'],
  ])('a refused send (%s) stays in the choice step with its line', async (error, line) => {
    const s = await signedOut({ account_send_code: { error } });
    await s.shown('.login-google');
    await s.page.fill(EMAIL, 'mai@example.com');
    await s.page.click(SEND);
    await s.shown('.login-error');
    expect(await s.text('.login-error')).toBe(line);
    expect(await s.page.locator('.login-code').count()).toBe(0);
    expect(await s.page.inputValue(EMAIL)).toBe('mai@example.com');
    await s.close();
  });
});

describe('Google sign-in', () => {
  it('waits with a cancel link; a cancel leaves no error line', async () => {
    const s = await signedOut({ account_google_login: [{ pending: true }, { error: 'timeout' }] });
    await s.shown('.login-google');
    expect(await s.page.locator('.login-google svg[aria-hidden="true"] path').count()).toBe(4);
    expect(await s.page.locator('.login-link').count()).toBe(0);

    await s.page.click('.login-google');
    await s.waitForCall('account_google_login');
    expect(await s.lastArgs('account_google_login')).toEqual({ consent: true });
    expect(await s.text('.login-google')).toBe('Đang chờ đăng nhập trên trình duyệt…');
    expect(await s.page.isDisabled('.login-google')).toBe(true);
    expect(await s.page.isDisabled(EMAIL)).toBe(true);

    // the card stays usable: language, consent box
    await s.page.click('.seg-2 button:has-text("English")');
    expect(await s.text('.login-google')).toBe('Waiting for browser sign-in…');
    await s.page.uncheck('.login-consent input');
    await s.page.click('.login-link:text-is("Cancel")');
    await s.waitForCall('account_cancel_google');
    expect(await s.lastArgs('account_cancel_google')).toEqual({});
    await s.settle('account_google_login', { error: 'cancelled' });
    await s.page.locator('.login-google:text-is("Sign in with Google")').waitFor();
    expect(await s.page.locator('.login-error, .login-link').count()).toBe(0);

    // the box, cleared meanwhile, is read when the next sign-in starts
    await s.page.click('.login-google');
    await s.shown('.login-error');
    expect(await s.lastArgs('account_google_login')).toEqual({ consent: false });
    expect(await s.text('.login-error')).toBe('Google sign-in timed out.');
    expect(await s.page.isEnabled('.login-google')).toBe(true);
    await s.close();
  });

  it('hands the account over on success', async () => {
    const s = await signedOut({ account_google_login: { value: ACCOUNT } });
    await s.shown('.login-google');
    await s.page.click('.login-google');
    await s.shown(RACK);
    expect(await s.storage('ovlen-hub-lang')).toBe('vi');
    await s.close();
  });

  it('explains a failure of saving the account with the fallback sentence', async () => {
    const s = await signedOut({ account_google_login: { error: 'Lỗi lưu tài khoản: No space left on device' } });
    await s.shown('.login-google');
    await s.page.click('.login-google');
    await s.shown('.login-error');
    expect(await s.text('.login-error')).toBe('Có lỗi xảy ra, thử lại nhé.');
    await s.close();
  });
});
