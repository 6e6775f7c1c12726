import { useCallback, useEffect, useRef, useState } from 'react';
import { Bug, ImagePlus, LoaderCircle, Send, X } from 'lucide-react';
import * as commands from '../bridge/commands.js';
import { pickText } from '../app/text.js';
import { MAX_SCREENSHOTS, MESSAGE_LIMIT, selectedTarget, sendErrorText, takenFiles, targetLabel, versionsExtra } from './rules.js';
import { prepareScreenshot } from './screenshot.js';

// The bug-report dialog. Its state lives while it is open; `language` is
// read again at the moment of sending.
export function BugReportDialog({ language, email, targets, initial, onClose, onSent }) {
  const t = (vi, en) => pickText(language, vi, en);
  const [selected, setSelected] = useState(initial);
  const [message, setMessage] = useState('');
  const [shots, setShots] = useState([]);
  const [includeVersions, setIncludeVersions] = useState(true);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');
  const [dragOver, setDragOver] = useState(false);
  const picker = useRef(null);
  const messageField = useRef(null);

  const now = useRef({});
  now.current = { shots, sending, onClose };

  const target = selectedTarget(targets, selected);
  const trimmed = message.trim();

  // One intake for paste, drop and pick: the batch is added whole, or not at all.
  const intake = useCallback(async (files) => {
    const taken = takenFiles(files, now.current.shots.length);
    if (!taken.length) return;
    let prepared;
    try {
      prepared = (await Promise.all(taken.map((f) => prepareScreenshot(f)))).filter(Boolean);
    } catch {
      return;
    }
    setShots((list) => [...list, ...prepared].slice(0, MAX_SCREENSHOTS));
  }, []);

  useEffect(() => {
    messageField.current?.focus();
  }, []);

  // While open: Escape closes (unless sending), a paste with an image file
  // goes to the intake instead of the message field.
  useEffect(() => {
    const onKey = (e) => {
      if (e.key === 'Escape' && !now.current.sending) now.current.onClose();
    };
    const onPaste = (e) => {
      const files = Array.from(e.clipboardData?.files ?? []);
      if (!files.some((f) => String(f.type).startsWith('image/'))) return;
      e.preventDefault();
      intake(files);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('paste', onPaste);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('paste', onPaste);
    };
  }, [intake]);

  const sendingNow = useRef(false);
  const send = async () => {
    if (!trimmed || sendingNow.current) return;
    sendingNow.current = true;
    setSending(true);
    setError('');
    const args = {
      product: target.name,
      version: target.version,
      message: trimmed,
      extra: versionsExtra(targets, includeVersions, language),
      images: shots.map(({ name, mime, data }) => ({ name, mime, data })),
    };
    let id;
    try {
      id = await commands.reportBug(args);
    } catch (e) {
      setError(sendErrorText(e, language));
      sendingNow.current = false;
      setSending(false);
      return;
    }
    onSent(id);
  };

  const close = () => {
    if (!sending) onClose();
  };

  const removeShot = (i) => setShots((list) => list.filter((_, j) => j !== i));

  return (
    <div className="overlay center" onClick={close}>
      <div
        className={dragOver ? 'dialog glass bug-dialog drag' : 'dialog glass bug-dialog'}
        onClick={(e) => e.stopPropagation()}
        onDragOver={(e) => {
          e.preventDefault();
          setDragOver(true);
        }}
        onDragLeave={() => setDragOver(false)}
        onDrop={(e) => {
          e.preventDefault();
          setDragOver(false);
          intake(Array.from(e.dataTransfer?.files ?? []));
        }}
      >
        <div className="bug-head">
          <div className="eyebrow">
            <Bug size={13} />
            {t('BÁO LỖI · GÓP Ý', 'REPORT A BUG · FEEDBACK')}
          </div>
          <button type="button" className="icon-btn" title={t('Đóng', 'Close')} disabled={sending} onClick={onClose}>
            <X size={15} />
          </button>
        </div>
        <h3>{t('Gặp lỗi? Kể tụi mình nghe', 'Something wrong? Tell us')}</h3>
        <label className="bug-field">
          {t('Lỗi ở đâu', 'Where')}
          <select value={target.id} disabled={sending} onChange={(e) => setSelected(e.target.value)}>
            {targets.map((x) => (
              <option key={x.id} value={x.id}>
                {targetLabel(x)}
              </option>
            ))}
          </select>
        </label>
        <textarea
          ref={messageField}
          value={message}
          maxLength={MESSAGE_LIMIT}
          disabled={sending}
          placeholder={t(
            'Bạn đang làm gì thì gặp lỗi? Lỗi trông thế nào? Kể càng rõ tụi mình sửa càng nhanh.',
            'What were you doing when it happened? What did you see? The more detail, the faster we can fix it.',
          )}
          onChange={(e) => setMessage(e.target.value)}
        />
        <div className="shots">
          {shots.map((shot, i) => (
            <div key={shot.url} className="shot">
              <img src={shot.url} alt="" />
              <button type="button" title={t('Bỏ ảnh', 'Remove')} disabled={sending} onClick={() => removeShot(i)}>
                <X size={12} />
              </button>
            </div>
          ))}
          {shots.length < MAX_SCREENSHOTS && (
            <button type="button" className="shot add" disabled={sending} onClick={() => picker.current?.click()}>
              <ImagePlus size={18} />
              {t('Thêm ảnh', 'Add image')}
            </button>
          )}
          <p className="hint">
            {t(
              'Không bắt buộc. Dán (⌘V) hoặc kéo thả ảnh chụp màn hình vào đây, tối đa 3 ảnh.',
              'Optional. Paste (⌘V) or drop screenshots here, up to 3.',
            )}
          </p>
          <input
            ref={picker}
            type="file"
            accept="image/*"
            multiple
            hidden
            onChange={(e) => {
              const files = Array.from(e.target.files ?? []);
              e.target.value = '';
              intake(files);
            }}
          />
        </div>
        <label className="checkbox-row bug-info">
          <input type="checkbox" checked={includeVersions} disabled={sending} onChange={(e) => setIncludeVersions(e.target.checked)} />
          {t(
            'Gửi kèm phiên bản các phần mềm Ovlen trên máy (giúp tìm lỗi nhanh hơn)',
            'Include versions of Ovlen software on this computer (helps us find it faster)',
          )}
        </label>
        {error && <p className="bug-error">{error}</p>}
        <div className="dialog-actions">
          <span className="muted grow small-text">{t(`Tụi mình trả lời qua ${email}`, `We'll reply to ${email}`)}</span>
          <button type="button" className="btn" disabled={sending} onClick={onClose}>
            {t('Thôi', 'Cancel')}
          </button>
          <button type="button" className="btn btn-accent" disabled={!trimmed || sending} onClick={send}>
            {sending ? <LoaderCircle size={15} className="spin" /> : <Send size={15} />}
            {t('Gửi', 'Send')}
          </button>
        </div>
      </div>
    </div>
  );
}
