import { Download, LoaderCircle } from 'lucide-react';
import { pickText } from '../app/text.js';
import { RackEar } from '../rack/RackEar.jsx';
import { updateStripText } from './rules.js';

// The thin unit at the top of the slots while a newer program is known.
export function UpdateStrip({ language, foundUpdate, updating, onUpdate }) {
  return (
    <div className="unit-1u thin">
      <RackEar />
      <div className="u1-body">
        <i className="led hot" />
        <span className="engr grow">{updateStripText(foundUpdate?.version, language)}</span>
        <button type="button" className="btn btn-accent small" disabled={updating} onClick={onUpdate}>
          {updating ? <LoaderCircle size={14} className="spin" /> : <Download size={14} />}
          {pickText(language, 'Cập nhật & mở lại', 'Update & restart')}
        </button>
      </div>
      <RackEar />
    </div>
  );
}
