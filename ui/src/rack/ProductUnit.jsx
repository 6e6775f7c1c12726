import { memo } from 'react';
import {
  BookOpen,
  Bug,
  ChevronDown,
  CircleArrowUp,
  CircleCheck,
  Clock,
  Download,
  FolderOpen,
  LoaderCircle,
  Play,
  RefreshCw,
  Trash2,
  WifiOff,
} from 'lucide-react';
import { pickCatalogText, pickText } from '../app/text.js';
import { PanelArt } from './PanelArt.jsx';
import { RackEar } from './RackEar.jsx';
import {
  METER_SEGMENTS,
  actionKind,
  categoryLine,
  displayName,
  featureList,
  hasManual,
  isDarkTone,
  locations,
  meterState,
  segmentClass,
  statusLedClass,
  statusText,
  text,
} from './rules.js';

const STATUSES = ['installed', 'update', 'available', 'offline', 'unreleased'];
const SEGMENT_INDICES = Array.from({ length: METER_SEGMENTS }, (_, i) => i);

export function LineMeter({ entry }) {
  const { lit, busy, done } = meterState(entry);
  const cls = `line-meter${busy ? ' busy' : ''}${done ? ' done' : ''}`;
  return (
    <div className={cls}>
      {SEGMENT_INDICES.map((i) => (
        <i key={i} className={segmentClass(i, lit)} />
      ))}
    </div>
  );
}

// The one action control of a unit (and its wide copy in the drawer).
export function ActionControl({ product, entry, wide, jobRunning, t, ops }) {
  const btn = (variant) => `btn pill${variant ? ` ${variant}` : ''}${wide ? ' wide' : ''}`;
  switch (actionKind(product, entry)) {
    case 'busy':
      return (
        <button type="button" className={btn('')} disabled>
          <LoaderCircle size={15} className="spin" />
          {entry.phase === 'download' ? t('Đang tải', 'Downloading') : t('Đang xử lý', 'Working')}
        </button>
      );
    case 'update':
      return (
        <button type="button" className={btn('btn-accent')} disabled={jobRunning} onClick={() => ops.installProducts([product.id])}>
          <CircleArrowUp size={15} />
          {t('Cập nhật', 'Update')}
        </button>
      );
    case 'install':
      return (
        <button type="button" className={btn('btn-primary')} disabled={jobRunning} onClick={() => ops.installProducts([product.id])}>
          <Download size={15} />
          {t('Cài đặt', 'Install')}
        </button>
      );
    case 'open':
      return (
        <button type="button" className={btn('ghost-pill')} onClick={() => ops.openProduct(product)}>
          <Play size={15} />
          {t('Mở', 'Open')}
        </button>
      );
    case 'uptodate':
      return (
        <span className="ok-chip">
          <CircleCheck size={14} />
          {t('Mới nhất', 'Up to date')}
        </span>
      );
    case 'offline':
      return (
        <span className="muted-chip">
          <WifiOff size={13} />
          {t('Ngoại tuyến', 'Offline')}
        </span>
      );
    default:
      return (
        <span className="muted-chip">
          <Clock size={13} />
          {t('Sắp có', 'Soon')}
        </span>
      );
  }
}

export function DrawerTray({ product, entry, jobRunning, language, t, ops }) {
  const pick = (value) => pickCatalogText(language, value);
  const features = featureList(product, language).map(text);
  const soon = product.soon === true;
  const installed = product.installed != null;
  const latest = product.latest;
  const manual = hasManual(product);
  return (
    <div className="drawer-tray">
      <div className="col">
        <h4>{t('GIỚI THIỆU', 'ABOUT')}</h4>
        <p className="desc">{pick(product.description)}</p>
      </div>
      {!soon && (
        <div className="col">
          {features.length > 0 ? (
            <>
              <h4>{t('TÍNH NĂNG NỔI BẬT', 'HIGHLIGHTS')}</h4>
              <ul className="features">
                {features.map((feature, i) => (
                  <li key={i}>{feature}</li>
                ))}
              </ul>
            </>
          ) : (
            <>
              <h4>
                {latest != null
                  ? t(`CÓ GÌ MỚI TRONG ${text(latest.version)}`, `WHAT'S NEW IN ${text(latest.version)}`)
                  : t('PHIÊN BẢN', 'VERSION')}
              </h4>
              <p className="notes">{text(latest?.notes) !== '' ? text(latest.notes) : pick(product.tagline)}</p>
            </>
          )}
        </div>
      )}
      {!soon && (
        <div className="col">
          <h4>{t('TRÊN MÁY NÀY', 'ON THIS COMPUTER')}</h4>
          {installed ? (
            <ul className="locs">
              {locations(product).map((loc, i) => {
                const path = text(loc.path);
                const version = text(loc.version);
                return (
                  <li key={i}>
                    <span className="fmt">{text(loc.format)}</span>
                    <span className="path" title={path}>
                      <bdi>{path}</bdi>
                    </span>
                    <span className="ver">{version !== '' ? `v${version}` : ''}</span>
                    <button
                      type="button"
                      className="icon-btn"
                      title={t('Hiện nơi cài', 'Show location')}
                      onClick={() => ops.revealLocation(product, loc.path)}
                    >
                      <FolderOpen size={14} />
                    </button>
                  </li>
                );
              })}
            </ul>
          ) : (
            <p className="notes">{t('Chưa cài.', 'Not installed.')}</p>
          )}
          <div className="d-actions">
            <ActionControl product={product} entry={entry} wide jobRunning={jobRunning} t={t} ops={ops} />
            {installed && product.kind === 'app' && product.status === 'update' && (
              <button type="button" className="btn" onClick={() => ops.openProduct(product)}>
                <Play size={15} />
                {t('Mở', 'Open')}
              </button>
            )}
            {product.status === 'installed' && text(latest?.url) !== '' && (
              <button type="button" className="btn" disabled={jobRunning} onClick={() => ops.installProducts([product.id])}>
                <RefreshCw size={14} />
                {t('Cài lại', 'Reinstall')}
              </button>
            )}
            <button
              type="button"
              className="btn"
              disabled={!manual}
              title={manual ? undefined : t('Sắp có', 'Coming soon')}
              onClick={() => ops.openManual(product)}
            >
              <BookOpen size={14} />
              {manual ? t('Hướng dẫn sử dụng', 'User manual') : t('Hướng dẫn (sắp có)', 'Manual (soon)')}
            </button>
            {installed && (
              <button type="button" className="btn" onClick={() => ops.reportBug(product.id)}>
                <Bug size={14} />
                {t('Báo lỗi', 'Report a bug')}
              </button>
            )}
            {installed && (
              <button type="button" className="btn danger-outline" disabled={jobRunning} onClick={() => ops.askUninstall(product)}>
                <Trash2 size={14} />
                {t('Gỡ', 'Uninstall')}
              </button>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

// One product's slot: the unit and, while open, its drawer.
export const ProductUnit = memo(function ProductUnit({ product, tone, entry, open, jobRunning, language, motion, ops }) {
  if (import.meta.env.MODE === 'bench') window.__unitRenders = (window.__unitRenders ?? 0) + 1;
  const t = (vi, en) => pickText(language, vi, en);
  const status = STATUSES.includes(product.status) ? product.status : '';
  const unitClass = `unit tone-${tone} ${isDarkTone(tone) ? 'dark-true' : 'dark-false'}${status ? ` ${status}` : ''}`;
  const phase = entry?.phase;
  const toggle = () => ops.toggleDrawer(product.id);
  return (
    <div className={open ? 'slot open' : 'slot'}>
      <article className={unitClass}>
        <RackEar />
        <div className="u-body">
          <button type="button" className="u-title" aria-expanded={open} onClick={toggle}>
            <span className="u-name">{displayName(product)}</span>
            <span className="u-cat">{categoryLine(product, (value) => pickCatalogText(language, value))}</span>
          </button>
          <PanelArt id={product.id} icon={product.icon} motion={motion} en={language === 'en'} />
          <div className="grow" />
          <div className="u-status">
            <i className={statusLedClass(product)} />
            <span>{statusText(product, entry, t)}</span>
          </div>
          <ActionControl product={product} entry={entry} wide={false} jobRunning={jobRunning} t={t} ops={ops} />
          <button type="button" className="icon-btn pull" title={open ? t('Đẩy vào', 'Close') : t('Kéo ra xem chi tiết', 'Details')} onClick={toggle}>
            <ChevronDown size={16} className={open ? 'flip' : undefined} />
          </button>
          {(phase === 'download' || phase === 'install' || phase === 'done') && <LineMeter entry={entry} />}
        </div>
        <RackEar />
      </article>
      {open && <DrawerTray product={product} entry={entry} jobRunning={jobRunning} language={language} t={t} ops={ops} />}
    </div>
  );
});
