import { LanguagePicker } from '../app/LanguagePicker.jsx';
import { pickText } from '../app/text.js';
import { BrandHeader } from './BrandHeader.jsx';
import { CardFrame } from './CardFrame.jsx';
import { ProfileQuestions } from './ProfileQuestions.jsx';

// Shown on a first run when an account is already saved (another program of
// the maker signed the user in).
export function WelcomeCard({ language, onLanguage, account, profile, onProfile, onContinue, onOtherAccount }) {
  const t = (vi, en) => pickText(language, vi, en);
  return (
    <CardFrame side={<ProfileQuestions language={language} value={profile} onChange={onProfile} />}>
      <BrandHeader
        title={t('Chào mừng tới Ovlen Hub', 'Welcome to Ovlen Hub')}
        sub={t(
          'Tài khoản của bạn dùng chung cho mọi phần mềm & plugin của Quenmar Audio.',
          'Your account works for every Quenmar Audio app & plugin.',
        )}
      />
      <LanguagePicker language={language} onChange={onLanguage} />
      <div className="wc-signed">
        <span>{t('Đã đăng nhập', 'Signed in as')}</span>
        <b>{account.email}</b>
      </div>
      <div className="grow" />
      <button type="button" className="btn btn-accent login-wide" onClick={onContinue}>
        {t('Vào Hub', 'Continue')}
      </button>
      <button type="button" className="login-link" onClick={onOtherAccount}>
        {t('Dùng tài khoản khác', 'Use another account')}
      </button>
    </CardFrame>
  );
}
