import { memo } from 'react';
import { RackEar } from './RackEar.jsx';

const VENTS = Array.from({ length: 22 }, (_, i) => i);

// A blank panel: two engraved captions and a row of vents.
export const BlankUnit = memo(function BlankUnit({ name, sub, filler }) {
  return (
    <div className={filler ? 'unit blank empty-slot' : 'unit blank'}>
      <RackEar />
      <div className="u-body">
        <div className="u-title static">
          <span className="u-name">{name}</span>
          <span className="u-cat">{sub}</span>
        </div>
        <div className="vents">
          {VENTS.map((i) => (
            <i key={i} />
          ))}
        </div>
      </div>
      <RackEar />
    </div>
  );
});
