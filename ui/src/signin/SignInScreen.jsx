import { useRef, useState } from 'react';
import { ArrowLeft, Mail } from 'lucide-react';
import * as commands from '../bridge/commands.js';
import { accountErrorText } from '../app/errors.js';
import { LanguagePicker } from '../app/LanguagePicker.jsx';
import { isEnglish, pickText } from '../app/text.js';
import { BrandHeader } from './BrandHeader.jsx';
import { CardFrame } from './CardFrame.jsx';
import { GoogleMark } from './GoogleMark.jsx';
import { ProfileQuestions } from './ProfileQuestions.jsx';
import { CODE_LENGTH, codeComplete, emailValid, filterCode } from './rules.js';

// Sign-in through Google in the system browser or with a six-digit code sent
// by e-mail. Its state is fresh each time the screen is shown.
export function SignInScreen({ language, onLanguage, firstRun, profile, onProfile, onLoggedIn }) {
  const [mode, setMode] = useState('choice'); // 'choice' | 'code'
  const [email, setEmail] = useState('');
  const [name, setName] = useState('');
  const [code, setCode] = useState('');
  const [consent, setConsent] = useState(true);
  const [running, setRunning] = useState(null); // null | 'google' | 'send' | 'verify'
  const [info, setInfo] = useState('');
  const [error, setError] = useState('');

  // The guard against a second action is checked before React has drawn the
  // first one's state; lines are written in the language of their moment.
  const busy = useRef(false);
  const languageNow = useRef(language);
  languageNow.current = language;
  const loggedIn = useRef(onLoggedIn);
  loggedIn.current = onLoggedIn;

  const t = (vi, en) => pickText(language, vi, en);
  const canSend = emailValid(email) && !running;
  const canVerify = codeComplete(code) && !running;

  async function run(action, call, done) {
    if (busy.current) return;
    busy.current = true;
    setRunning(action);
    setError('');
    setInfo('');
    try {
      done(await call());
    } catch (e) {
      const text = String(e);
      if (text !== 'cancelled') setError(accountErrorText(text, isEnglish(languageNow.current)));
    } finally {
      busy.current = false;
      setRunning(null);
    }
  }

  function signInWithGoogle() {
    run('google', () => commands.accountGoogleLogin(consent), (account) => loggedIn.current(account));
  }

  function cancelGoogle() {
    commands.accountCancelGoogle().catch(() => {});
  }

  function sendCode() {
    if (!emailValid(email)) return;
    const shown = email.trim();
    run(
      'send',
      () => commands.accountSendCode(email, language),
      () => {
        setMode('code');
        setCode('');
        setInfo(
          pickText(
            languageNow.current,
            `Đã gửi mã 6 số tới ${shown}. Xem cả mục Spam/Quảng cáo nếu chưa thấy.`,
            `A 6-digit code was sent to ${shown}. Check Spam/Promotions if you don't see it.`,
          ),
        );
      },
    );
  }

  function verifyCode() {
    if (!codeComplete(code)) return;
    run(
      'verify',
      () => commands.accountVerifyCode(email, code, name, consent),
      (account) => loggedIn.current(account),
    );
  }

  function changeEmail() {
    setMode('choice');
    setError('');
    setInfo('');
  }

  const onEnter = (action) => (event) => {
    if (event.key === 'Enter') action();
  };

  const side =
    firstRun && profile && onProfile ? (
      <ProfileQuestions language={language} value={profile} onChange={onProfile} />
    ) : null;

  return (
    <CardFrame side={side}>
      <BrandHeader
        title={firstRun ? t('Chào mừng tới Ovlen Hub', 'Welcome to Ovlen Hub') : t('Đăng nhập Ovlen Hub', 'Sign in to Ovlen Hub')}
        sub={t(
          'Đăng nhập 1 lần, dùng chung cho mọi phần mềm & plugin của Quenmar Audio trên máy này.',
          'Sign in once and it works for every Quenmar Audio app & plugin on this computer.',
        )}
      />
      <LanguagePicker language={language} onChange={onLanguage} />
      {mode === 'choice' ? (
        <>
          <button type="button" className="btn login-google" disabled={Boolean(running)} onClick={signInWithGoogle}>
            <GoogleMark />
            {running === 'google'
              ? t('Đang chờ đăng nhập trên trình duyệt…', 'Waiting for browser sign-in…')
              : t('Đăng nhập bằng Google', 'Sign in with Google')}
          </button>
          {running === 'google' && (
            <button type="button" className="login-link" onClick={cancelGoogle}>
              {t('Hủy', 'Cancel')}
            </button>
          )}
          <div className="login-or">
            <span>{t('hoặc dùng email', 'or use email')}</span>
          </div>
          <input
            type="email"
            className="track-input login-input"
            placeholder={t('Email của bạn', 'Your email')}
            value={email}
            disabled={Boolean(running)}
            onChange={(e) => setEmail(e.target.value)}
            onKeyDown={onEnter(() => canSend && sendCode())}
          />
          <input
            className="track-input login-input"
            placeholder={t('Tên (không bắt buộc)', 'Name (optional)')}
            value={name}
            disabled={Boolean(running)}
            onChange={(e) => setName(e.target.value)}
          />
          <button type="button" className="btn btn-accent login-wide" disabled={!canSend} onClick={sendCode}>
            <Mail size={16} />
            {running === 'send' ? t('Đang gửi mã…', 'Sending code…') : t('Gửi mã đăng nhập', 'Send sign-in code')}
          </button>
        </>
      ) : (
        <>
          <input
            className="track-input login-input login-code"
            inputMode="numeric"
            maxLength={CODE_LENGTH}
            placeholder="••••••"
            autoFocus
            value={code}
            disabled={Boolean(running)}
            onChange={(e) => setCode(filterCode(e.target.value))}
            onKeyDown={onEnter(() => canVerify && verifyCode())}
          />
          <button type="button" className="btn btn-primary login-wide" disabled={!canVerify} onClick={verifyCode}>
            {running === 'verify' ? t('Đang kiểm tra…', 'Checking…') : t('Xác nhận', 'Confirm')}
          </button>
          <div style={{ display: 'flex', gap: 16 }}>
            <button type="button" className="login-link" disabled={Boolean(running)} onClick={changeEmail}>
              <ArrowLeft size={12} /> {t('Đổi email', 'Change email')}
            </button>
            <button type="button" className="login-link" disabled={Boolean(running)} onClick={sendCode}>
              {t('Gửi lại mã', 'Resend code')}
            </button>
          </div>
        </>
      )}
      {info && <div className="login-info">{info}</div>}
      {error && <div className="login-error">{error}</div>}
      <label className="checkbox-row login-consent">
        <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
        <span>
          {t(
            'Nhận email về bản cập nhật, tính năng và sản phẩm mới từ Quenmar Audio',
            'Get emails about updates, new features and products from Quenmar Audio',
          )}
        </span>
      </label>
      <span className="login-note">
        {t(
          'Email dùng để quản lý tài khoản và hỗ trợ bạn, không chia sẻ cho bên thứ ba. Âm thanh của bạn vẫn xử lý 100% trên máy.',
          'Your email is used for your account and support only, never shared with third parties. Your audio is still processed 100% on your computer.',
        )}
      </span>
    </CardFrame>
  );
}
