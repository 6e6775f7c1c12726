import { memo } from 'react';
import { RefreshCw } from 'lucide-react';
import { pickText } from '../app/text.js';
import { RackEar } from './RackEar.jsx';
import { avatarInitial, avatarTitle, tabCount } from './rules.js';

const TABS = [
  ['all', 'Tất cả', 'All'],
  ['plugin', 'Plugin', 'Plugin'],
  ['app', 'App', 'App'],
  ['soon', 'Sắp ra mắt', 'Coming soon'],
];
const RACK_TAB = ['rack', 'Rack của tôi', 'My Rack'];

function TabButton({ tab, current, label, count, onTab }) {
  return (
    <button type="button" className={tab === current ? 'on' : undefined} onClick={() => onTab(tab)}>
      <i className="hw-led" />
      {label}
      <em>{count}</em>
    </button>
  );
}

// The 1U header: logo, product tabs, update-all chip, My Rack, motion,
// refresh, language and the avatar.
export const HeaderUnit = memo(function HeaderUnit({
  language,
  account,
  products,
  updatableIds,
  tab,
  refreshing,
  jobRunning,
  motion,
  onTab,
  onMotion,
  onLanguage,
  onRefresh,
  onInstall,
}) {
  const t = (vi, en) => pickText(language, vi, en);
  const tabButton = ([key, vi, en]) => (
    <TabButton key={key} tab={key} current={tab} label={t(vi, en)} count={tabCount(products, key)} onTab={onTab} />
  );
  return (
    <header className="unit-1u">
      <RackEar />
      <div className="u1-body">
        <div className="logo">
          <img className="sig" src="/brand/chu-ky-trang.svg" alt="Quenmar" />
          HUB
        </div>
        <nav className="tabs">{TABS.map(tabButton)}</nav>
        <div className="grow" />
        {updatableIds.length > 0 && (
          <button
            type="button"
            className="new-chip"
            title={t('Cập nhật tất cả', 'Update all')}
            disabled={jobRunning}
            onClick={() => onInstall(updatableIds)}
          >
            <i className="led hot" />
            <b>{updatableIds.length}</b>
            <span className="chip-label">{t('BẢN MỚI', 'NEW')}</span>
          </button>
        )}
        <nav className="tabs rack-tab">{tabButton(RACK_TAB)}</nav>
        <div className="u1-sep" />
        <button
          type="button"
          className={motion ? 'motion-btn on' : 'motion-btn'}
          title={motion ? t('Tắt chuyển động', 'Turn animation off') : t('Bật chuyển động', 'Turn animation on')}
          onClick={onMotion}
        >
          <i className="hw-led" />
          {t('CHUYỂN ĐỘNG', 'MOTION')}
        </button>
        <button
          type="button"
          className="icon-btn"
          title={t('Kiểm tra lại', 'Refresh')}
          disabled={refreshing || jobRunning}
          onClick={onRefresh}
        >
          <RefreshCw size={15} className={refreshing ? 'spin' : undefined} />
        </button>
        <div className="lang-sw" title={t('Ngôn ngữ', 'Language')}>
          <button type="button" className={language === 'vi' ? 'on' : undefined} onClick={() => onLanguage('vi')}>
            VI
          </button>
          <button type="button" className={language === 'en' ? 'on' : undefined} onClick={() => onLanguage('en')}>
            EN
          </button>
        </div>
        <button
          type="button"
          className={tab === 'settings' ? 'avatar-btn on' : 'avatar-btn'}
          title={avatarTitle(account)}
          onClick={() => onTab(tab === 'settings' ? 'all' : 'settings')}
        >
          <span className="avatar">{avatarInitial(account)}</span>
        </button>
      </div>
      <RackEar />
    </header>
  );
});
