import { useCallback, useMemo } from 'react';
import { LoaderCircle } from 'lucide-react';
import { pickText } from '../app/text.js';
import { BlankUnit } from './BlankUnit.jsx';
import { HeaderUnit } from './HeaderUnit.jsx';
import { ProductUnit } from './ProductUnit.jsx';
import { UninstallConfirm } from './UninstallConfirm.jsx';
import { SettingsScreen } from '../settings/SettingsScreen.jsx';
import { UpdateStrip } from '../settings/UpdateStrip.jsx';
import { assignTones, list, locksWithJob, shownProducts } from './rules.js';

const MY_RACK_UNITS = 5;

// React keys from product ids; an id the catalog repeats gets a numbered key.
function unitKeys(products) {
  const seen = new Map();
  return products.map((p) => {
    const id = String(p.id);
    const n = seen.get(id) ?? 0;
    seen.set(id, n + 1);
    return n === 0 ? id : `${id}\u0000${n}`;
  });
}

// The signed-in screen: the rack with its cheeks, the header unit and the
// column of slots, then the overlays.
export function RackView({ app, children }) {
  const { language, hub, progress, job, ops, tab, motion, setTab, setMotion, setLanguage, loadHub } = app;
  const t = (vi, en) => pickText(language, vi, en);
  const view = hub.view;
  const products = useMemo(() => list(view?.products), [view]);
  const updatableIds = useMemo(() => products.filter((p) => p?.status === 'update').map((p) => p.id), [products]);

  // Recomputed only when the tab or the product list changes.
  const shown = useMemo(() => shownProducts(products, tab), [products, tab]);
  const tones = useMemo(() => assignTones(shown.map((p) => p.id)), [shown]);
  const keys = useMemo(() => unitKeys(shown), [shown]);

  const onMotion = useCallback(() => setMotion((on) => !on), [setMotion]);

  let slots;
  if (tab === 'settings') {
    slots = <SettingsScreen app={app} />;
  } else if (view) {
    const blanks = [];
    if (tab === 'rack') {
      const fillers = Math.max(0, MY_RACK_UNITS - shown.length);
      for (let i = 0; i < fillers; i += 1) {
        blanks.push(
          <BlankUnit key={`blank-${i}`} filler name={t('Ô TRỐNG', 'EMPTY SLOT')} sub={t('CÀI THÊM Ở TAB TẤT CẢ', 'ADD MORE FROM THE ALL TAB')} />,
        );
      }
    } else if (tab === 'soon') {
      blanks.push(
        <BlankUnit key="blank-soon" name={t('SẮP RA MẮT', 'COMING SOON')} sub={t('Ô TRỐNG CHO MÁY TIẾP THEO', 'SPACE FOR THE NEXT UNIT')} />,
      );
    } else if (shown.length === 0) {
      blanks.push(
        <div key="empty" className="empty">
          {t('Chưa có máy nào ở đây.', 'Nothing here yet.')}
        </div>,
      );
    }
    slots = (
      <>
        {shown.map((product, i) => (
          <ProductUnit
            key={keys[i]}
            product={product}
            tone={tones[i]}
            entry={progress.get(product.id)}
            open={app.openDrawer === product.id}
            jobRunning={job.running && locksWithJob(product, app.openDrawer === product.id)}
            language={language}
            motion={motion}
            ops={ops}
          />
        ))}
        {blanks}
      </>
    );
  } else {
    slots = (
      <div className="empty">
        <LoaderCircle size={28} className="spin" />
        {t('Đang tải danh sách sản phẩm…', 'Loading products…')}
      </div>
    );
  }

  return (
    <div className={motion ? 'hub wall' : 'hub wall no-motion'}>
      <div className="rack">
        <div className="cheek left" />
        <div className="rack-inner">
          <HeaderUnit
            language={language}
            account={app.account}
            products={products}
            updatableIds={updatableIds}
            tab={tab}
            refreshing={hub.refreshing}
            jobRunning={job.running}
            motion={motion}
            onTab={setTab}
            onMotion={onMotion}
            onLanguage={setLanguage}
            onRefresh={loadHub}
            onInstall={ops.installProducts}
          />
          <main className="rack-slots">
            {app.foundUpdate && (
              <UpdateStrip language={language} foundUpdate={app.foundUpdate} updating={app.updating} onUpdate={app.startSelfUpdate} />
            )}
            {slots}
          </main>
        </div>
        <div className="cheek right" />
      </div>
      {app.uninstallTarget && <UninstallConfirm product={app.uninstallTarget} language={language} ops={ops} />}
      {children}
    </div>
  );
}
