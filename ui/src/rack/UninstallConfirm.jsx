import { Trash2 } from 'lucide-react';
import { pickText } from '../app/text.js';
import { text, uninstallFormats } from './rules.js';

// The confirmation before an uninstall; a click beside the dialog cancels.
export function UninstallConfirm({ product, language, ops }) {
  const t = (vi, en) => pickText(language, vi, en);
  const name = text(product?.name);
  const formats = uninstallFormats(product);
  return (
    <div className="overlay center" onClick={ops.cancelUninstall}>
      <div className="dialog glass" onClick={(e) => e.stopPropagation()}>
        <div className="eyebrow danger-text">{t('GỠ CÀI ĐẶT', 'UNINSTALL')}</div>
        <h3>{t(`Gỡ ${name}?`, `Uninstall ${name}?`)}</h3>
        <p className="muted">
          {product?.kind === 'app'
            ? t('App sẽ được đưa vào Thùng rác.', 'The app will be moved to the Trash.')
            : t(
                `Xoá ${formats} khỏi máy. Preset và project của bạn không bị đụng tới. Project đang dùng plugin này sẽ báo thiếu plugin cho tới khi cài lại.`,
                `Removes ${formats} from this computer. Your presets and projects are not touched. Sessions using it will show it as missing until you reinstall.`,
              )}
        </p>
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={ops.cancelUninstall}>
            {t('Thôi', 'Cancel')}
          </button>
          <button type="button" className="btn btn-danger" onClick={() => ops.uninstallProduct(product)}>
            <Trash2 size={15} />
            {t('Gỡ', 'Uninstall')}
          </button>
        </div>
      </div>
    </div>
  );
}
