import { Bug, Globe, LogOut, RefreshCw, Shield, Users } from 'lucide-react';
import * as commands from '../bridge/commands.js';
import { pickText } from '../app/text.js';
import { avatarInitial } from '../rack/rules.js';
import { accountName, sourceHint, versionLine, websiteCaption } from './rules.js';

// The site that the link "website" opens, fixed when the page is built.
const WEBSITE_CAPTION = websiteCaption(__OVLEN_WEBSITE_URL__);

const LANGUAGES = [
  ['vi', 'Tiếng Việt'],
  ['en', 'English'],
];

// Links are opened in the background: their answer and failure are not shown.
function openLink(key) {
  commands.openLink(key).catch(() => {});
}

export function SettingsScreen({ app }) {
  const { language, account, hub, foundUpdate, updateCheck } = app;
  const hubView = hub.view;
  const t = (vi, en) => pickText(language, vi, en);
  const line = versionLine(updateCheck, foundUpdate, language);
  const hint = sourceHint(hubView, language);
  const checking = updateCheck === 'checking';
  const current = language === 'en' ? 'en' : 'vi';

  return (
    <section className="settings">
      <div className="panel">
        <div className="eyebrow">{t('TÀI KHOẢN', 'ACCOUNT')}</div>
        <p className="muted">
          {t(
            'Đăng nhập 1 lần dùng cho mọi plugin & app Quenmar Audio trên máy này.',
            'One sign-in for every Quenmar Audio plugin & app on this computer.',
          )}
        </p>
        <div className="row">
          <span className="avatar big">{avatarInitial(account)}</span>
          <div className="grow">
            <b>{accountName(account)}</b>
            <div className="muted">{account?.email ?? ''}</div>
          </div>
          <button type="button" className="btn" onClick={app.signOut}>
            <LogOut size={15} />
            {t('Đăng xuất', 'Sign out')}
          </button>
        </div>
        <p className="hint">
          {t('Đăng xuất ở đây là đăng xuất khỏi mọi plugin trên máy.', 'Signing out here signs you out of every plugin on this computer.')}
        </p>
      </div>

      <div className="panel">
        <div className="eyebrow">{t('NGÔN NGỮ', 'LANGUAGE')}</div>
        <div className="seg">
          {LANGUAGES.map(([key, label]) => (
            <button key={key} type="button" className={key === current ? 'on' : undefined} onClick={() => app.setLanguage(key)}>
              <i className="hw-led" />
              {label}
            </button>
          ))}
        </div>
      </div>

      <div className="panel">
        <div className="eyebrow">OVLEN HUB</div>
        <div className="row">
          <div className="grow">
            <b className="num">{`${t('Phiên bản', 'Version')} ${hubView?.hub_version ?? ''}`}</b>
            <div className="muted">{line}</div>
          </div>
          <button type="button" className="btn" disabled={checking} onClick={app.checkForUpdate}>
            <RefreshCw size={15} className={checking ? 'spin' : undefined} />
            {t('Kiểm tra cập nhật', 'Check for updates')}
          </button>
        </div>
        {hint !== null && <p className="hint">{hint}</p>}
      </div>

      <div className="panel">
        <div className="eyebrow">{t('BÁO LỖI · GÓP Ý', 'BUGS · FEEDBACK')}</div>
        <div className="row">
          <p className="muted grow">
            {t(
              'Gặp lỗi ở Hub, app hay plugin nào thì nhắn tụi mình, kèm ảnh chụp màn hình nếu có.',
              'Found a bug in the Hub, an app or a plugin? Tell us, with a screenshot if you can.',
            )}
          </p>
          <button type="button" className="btn" onClick={() => app.setBugTarget('hub')}>
            <Bug size={15} />
            {t('Báo lỗi', 'Report a bug')}
          </button>
        </div>
      </div>

      <div className="panel">
        <div className="eyebrow">{t('LIÊN KẾT', 'LINKS')}</div>
        <div className="links">
          <button type="button" className="btn link" onClick={() => openLink('website')}>
            <Globe size={15} />
            {WEBSITE_CAPTION}
          </button>
          <button type="button" className="btn link" onClick={() => openLink('facebook_group')}>
            <Users size={15} />
            {t('Nhóm cộng đồng', 'Community group')}
          </button>
          <button type="button" className="btn link" onClick={() => openLink('privacy')}>
            <Shield size={15} />
            {t('Quyền riêng tư', 'Privacy')}
          </button>
        </div>
      </div>
    </section>
  );
}
