// Sentences for the error codes that native commands reject with. The install
// side and the account side keep separate tables on purpose: they share some
// keys with different wording.

const INSTALL_ERRORS = {
  network: ['Không kết nối được máy chủ. Kiểm tra mạng rồi thử lại.', "Can't reach the server. Check your internet."],
  server: ['Máy chủ đang bận, thử lại sau.', 'The server is busy, try again later.'],
  not_found: ['Chưa có file cài đặt trên máy chủ.', "The installer isn't on the server yet."],
  no_build: ['Chưa có bản cho hệ điều hành này.', 'Not available for this operating system yet.'],
  no_manual: ['Hướng dẫn sử dụng sắp có.', 'The user manual is coming soon.'],
  cancelled: ['Đã huỷ.', 'Cancelled.'],
  busy: ['Đang cài/gỡ món khác, đợi xong đã.', 'Another install is running, please wait.'],
  disk: ['Không ghi được file (ổ đầy hoặc không có quyền).', "Couldn't write the file (disk full or no permission)."],
  install_failed: ['Cài đặt không thành công.', 'Installation failed.'],
  uninstall_failed: ['Gỡ không thành công.', 'Uninstall failed.'],
  open_failed: ['Không mở được.', "Couldn't open it."],
  not_installed: ['Chưa cài.', 'Not installed.'],
  app_running: ['App đang mở. Đóng app rồi bấm lại.', 'The app is open. Quit it and try again.'],
};
const INSTALL_FALLBACK = ['Có lỗi xảy ra.', 'Something went wrong.'];

const ACCOUNT_ERRORS = {
  network: ['Không kết nối được máy chủ. Kiểm tra mạng rồi thử lại.', "Can't reach the server. Check your internet and try again."],
  server: ['Máy chủ đang bận, thử lại sau ít phút.', 'The server is busy, please try again in a moment.'],
  not_configured: ['Tính năng đăng nhập chưa được cấu hình.', 'Sign-in is not configured yet.'],
  bad_email: ['Email không hợp lệ.', "That email address isn't valid."],
  cooldown: ['Vừa gửi mã rồi, đợi khoảng 1 phút rồi gửi lại.', 'A code was just sent. Wait about a minute before resending.'],
  mail_quota: ['Hôm nay hệ thống đã gửi quá nhiều email. Hãy đăng nhập bằng Google.', 'Too many emails sent today. Please sign in with Google.'],
  code_wrong: ['Mã chưa đúng, kiểm tra lại email.', 'Wrong code, check your email again.'],
  code_expired: ['Mã đã hết hạn, bấm gửi lại mã.', 'The code expired. Request a new one.'],
  too_many: ['Nhập sai quá nhiều lần, bấm gửi lại mã.', 'Too many wrong attempts. Request a new code.'],
  google_failed: ['Đăng nhập Google không thành công, thử lại nhé.', 'Google sign-in failed, please try again.'],
  timeout: ['Hết thời gian chờ đăng nhập Google.', 'Google sign-in timed out.'],
  browser: ['Không mở được trình duyệt.', "Couldn't open the web browser."],
};
const ACCOUNT_FALLBACK = ['Có lỗi xảy ra, thử lại nhé.', 'Something went wrong, please try again.'];

const DETAIL_LIMIT = 160; // UTF-16 code units

function row(table, key) {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

// "code" or "code:detail". The detail (after the first ":") is shown in
// parentheses after the sentence, cut to its first 160 code units.
export function installErrorText(code, english) {
  const text = String(code);
  const colon = text.indexOf(':');
  const key = colon < 0 ? text : text.slice(0, colon);
  const pair = row(INSTALL_ERRORS, key) || INSTALL_FALLBACK;
  const sentence = pair[english ? 1 : 0];
  if (colon < 0) return sentence;
  return `${sentence} (${text.slice(colon + 1, colon + 1 + DETAIL_LIMIT)})`;
}

// The whole text is the key; no detail is ever shown.
export function accountErrorText(code, english) {
  const pair = row(ACCOUNT_ERRORS, String(code)) || ACCOUNT_FALLBACK;
  return pair[english ? 1 : 0];
}
