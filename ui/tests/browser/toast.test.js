import { describe, expect, it } from 'vitest';
import { ACCOUNT, RACK, start } from './harness.js';

const NETWORK_VI = 'Không kết nối được máy chủ. Kiểm tra mạng rồi thử lại.';
const SERVER_VI = 'Máy chủ đang bận, thử lại sau.';

// The rack view with a paused clock; every catalog load waits for the test.
async function rackWithClock() {
  const s = await start({
    clock: true,
    storage: { 'ovlen-hub-lang': 'vi' },
    answers: {
      account_load: { value: ACCOUNT },
      account_ping: { pending: true },
      hub_load: { pending: true },
      account_google_login: { value: ACCOUNT },
    },
  });
  await s.shown(RACK);
  await s.page.clock.pauseAt(60_000);
  return s;
}

// Signs out through the account check and in again, which loads the catalog
// anew; that load fails with `error`.
async function failNextLoad(s, error) {
  const loads = (await s.calls('hub_load')).length;
  await s.settle('account_ping', { error: 'signed_out' });
  await s.shown('.login-google');
  expect(await s.page.locator('.toast').count()).toBe(0); // toasts belong to the rack view
  await s.page.click('.login-google');
  await s.shown(RACK);
  await s.waitForCall('hub_load', loads + 1);
  await s.settle('hub_load', { error });
}

const toastText = (s) => s.page.locator('.toast').innerText();

describe('toasts', () => {
  it('a failed catalog load shows a bad toast for 5000 ms', async () => {
    const s = await rackWithClock();
    await s.settle('hub_load', { error: 'network' });
    await s.shown('.toast');
    expect(await s.page.getAttribute('.toast', 'class')).toBe('toast glass bad');
    expect(await s.page.getAttribute('.toast > i', 'class')).toBe('led clip');
    expect(await toastText(s)).toBe(NETWORK_VI);
    // the loading note stays when the first load fails
    expect(await s.text('.empty')).toBe('Đang tải danh sách sản phẩm…');

    await s.page.clock.runFor(4999);
    expect(await s.page.locator('.toast').count()).toBe(1);
    await s.page.clock.runFor(1);
    await s.gone('.toast');
    await s.close();
  });

  it('a click removes the toast at once', async () => {
    const s = await rackWithClock();
    await s.settle('hub_load', { error: 'install_failed:exit 5' });
    await s.shown('.toast');
    expect(await toastText(s)).toBe('Cài đặt không thành công. (exit 5)');
    await s.page.click('.toast');
    await s.gone('.toast');
    await s.close();
  });

  it('the same text shown again goes when the first one’s time is up', async () => {
    const s = await rackWithClock();
    await s.settle('hub_load', { error: 'network' });
    await s.shown('.toast');
    await s.page.clock.runFor(2000);
    await failNextLoad(s, 'network');
    await s.shown('.toast');
    await s.page.clock.runFor(2999);
    expect(await toastText(s)).toBe(NETWORK_VI);
    await s.page.clock.runFor(1);
    await s.gone('.toast');
    await s.close();
  });

  it('a different text replaces the toast and stays its full 5000 ms', async () => {
    const s = await rackWithClock();
    await s.settle('hub_load', { error: 'network' });
    await s.shown('.toast');
    await s.page.clock.runFor(1000);
    await failNextLoad(s, 'server');
    await s.page.locator(`.toast:text-is("${SERVER_VI}")`).waitFor();
    await s.page.clock.runFor(4000); // the first toast's time is up: not its text
    expect(await toastText(s)).toBe(SERVER_VI);
    await s.page.clock.runFor(999);
    expect(await s.page.locator('.toast').count()).toBe(1);
    await s.page.clock.runFor(1);
    await s.gone('.toast');
    await s.close();
  });

  it('a toast raised while another screen shows appears when the rack returns in time', async () => {
    const s = await rackWithClock();
    await s.settle('account_ping', { error: 'signed_out' });
    await s.shown('.login-google');
    // the catalog load started before the sign-out fails now
    await s.settle('hub_load', { error: 'server' });
    await s.page.clock.runFor(3000);
    await s.page.click('.login-google');
    await s.shown('.toast');
    expect(await toastText(s)).toBe(SERVER_VI);
    await s.page.clock.runFor(2000);
    await s.gone('.toast');
    await s.close();
  });
});
