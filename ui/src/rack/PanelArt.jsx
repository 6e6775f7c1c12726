import { memo } from 'react';
import {
  BAR_HEIGHTS,
  CURVE_A,
  CURVE_B,
  DEGREES,
  DEGREE_DELAYS,
  GR_SEGMENTS,
  HOT_BARS,
  METER_MARKS,
  NEEDLE_REST,
  NEEDLE_SWING,
  SPEC_BARS,
  ZERO_ANGLE,
  barDelay,
  barDuration,
  grKeyframes,
  markAngle,
  polar,
  specDelay,
} from './art.js';
import { PRODUCT_IDS } from './rules.js';

const SPLINE = '0.4 0 0.6 1;0.4 0 0.6 1';
const GR_LABELS = ['0', '-2', '-4', '-6', '-8', '-12'];
const SPEC = Array.from({ length: SPEC_BARS }, (_, a) => a);
const SEGMENTS = Array.from({ length: GR_SEGMENTS }, (_, n) => n);
const pt = ([x, y]) => `${x} ${y}`;

export function screenOf(id, icon) {
  if (id === PRODUCT_IDS.glue || icon === 'bus') return 'grs';
  if (id === PRODUCT_IDS.vocal || icon === 'vocal' || icon === 'eq') return 'vocal';
  if (id === PRODUCT_IDS.meter || icon === 'meter') return 'meter';
  if (id === PRODUCT_IDS.multitrack) return 'tracks';
  if (id === PRODUCT_IDS.degrees) return 'degrees';
  return 'blank-screen';
}

function Head({ caption, value, tone }) {
  return (
    <div className="t-head">
      <span>{caption}</span>
      <span className={tone}>{value}</span>
    </div>
  );
}

function GainReduction() {
  return (
    <div className="screen grs">
      <Head caption="GLUE · GAIN REDUCTION" value="dB" tone="hot" />
      <div className="gr-meter">
        {SEGMENTS.map((n) => (
          <i key={n} className={n >= 11 ? 'red' : undefined} />
        ))}
      </div>
      <div className="gr-scale">
        {GR_LABELS.map((label) => (
          <span key={label}>{label}</span>
        ))}
      </div>
    </div>
  );
}

function animateCurve(suffix) {
  return `${CURVE_A}${suffix};${CURVE_B}${suffix};${CURVE_A}${suffix}`;
}

const SPLINE_TIMING = { dur: '2.4s', repeatCount: 'indefinite', calcMode: 'spline', keySplines: SPLINE };

function VocalCurve({ motion }) {
  return (
    <div className="screen vocal">
      <svg width="260" height="64" viewBox="0 0 260 64">
        <path d="M0 16 H260 M0 32 H260 M0 48 H260 M52 0 V64 M104 0 V64 M156 0 V64 M208 0 V64" stroke="#1c1c1c" strokeWidth="1" />
        <g className="spec">
          {SPEC.map((a) => (
            <rect key={a} x={a * 6.5 + 1} y="0" width="4" height="64" style={{ animationDelay: `${specDelay(a)}s` }} />
          ))}
        </g>
        <path d={`${CURVE_A} V64 H0 Z`} fill="#ff8a3d" fillOpacity="0.16">
          {motion && <animate attributeName="d" values={animateCurve(' V64 H0 Z')} {...SPLINE_TIMING} />}
        </path>
        <path d={CURVE_A} fill="none" stroke="#f1ebdd" strokeWidth="1.8">
          {motion && <animate attributeName="d" values={animateCurve('')} {...SPLINE_TIMING} />}
        </path>
        <g>
          {motion && <animateTransform attributeName="transform" type="translate" values="0 0;0 10;0 0" {...SPLINE_TIMING} />}
          <circle cx="70" cy="16" r="6.5" fill="#ffb067" />
          <text x="70" y="18.6" textAnchor="middle" fontSize="7.5" fontWeight="800" fill="#2a1405">
            L
          </text>
        </g>
        <circle cx="244" cy="18" r="4.5" fill="none" stroke="#ff8a3d" strokeWidth="1.5" />
      </svg>
    </div>
  );
}

const ARC = 'A220 220 0 0 1';
const MARKS = METER_MARKS.map((v) => ({ v, angle: markAngle(v) }));
const NEEDLE_TIMES = '0;0.18;0.34;0.5;0.66;0.82;1';
const NEEDLE_SPLINES = Array(6).fill('0.3 0 0.4 1').join(';');
const NEEDLE_VALUES = NEEDLE_SWING.map((a) => `${a} 120 246`).join(';');

function LoudnessNeedle({ motion }) {
  return (
    <div className="screen meter">
      <Head caption="MOMENTARY · LU" value={'\u221214.0 LUFS'} tone="ok" />
      <svg width="240" height="44" viewBox="0 0 240 44">
        <path d={`M${pt(polar(-22, 220))} ${ARC} ${pt(polar(22, 220))}`} fill="none" stroke="#f1ebdd" strokeWidth="1" strokeOpacity="0.45" />
        <path d={`M${pt(polar(ZERO_ANGLE, 220))} ${ARC} ${pt(polar(22, 220))}`} fill="none" stroke="#ff2b2b" strokeWidth="4" strokeOpacity="0.8" />
        {MARKS.map(({ v, angle }) => {
          const colour = v > 0 ? '#ff5a3c' : '#f1ebdd';
          const [x1, y1] = polar(angle, 220);
          const [x2, y2] = polar(angle, v === 0 ? 227 : 225);
          const [lx, ly] = polar(angle, 233);
          return (
            <g key={v}>
              <line x1={x1} y1={y1} x2={x2} y2={y2} stroke={colour} strokeWidth={v === 0 ? 2 : 1.2} strokeOpacity="0.85" />
              <text
                x={lx}
                y={ly}
                textAnchor="middle"
                dominantBaseline="central"
                fontSize="7"
                fontWeight="700"
                fill={colour}
                fillOpacity="0.9"
                transform={`rotate(${angle} ${lx} ${ly})`}
              >
                {Math.abs(v)}
              </text>
            </g>
          );
        })}
        <g transform={`rotate(${NEEDLE_REST} 120 246)`}>
          {motion && (
            <animateTransform
              attributeName="transform"
              type="rotate"
              dur="3.6s"
              repeatCount="indefinite"
              calcMode="spline"
              keyTimes={NEEDLE_TIMES}
              keySplines={NEEDLE_SPLINES}
              values={NEEDLE_VALUES}
            />
          )}
          <line x1="120" y1="246" x2="120" y2="22" stroke="#ff5a3c" strokeWidth="1.8" strokeLinecap="round" />
        </g>
      </svg>
    </div>
  );
}

function MultitrackBars() {
  return (
    <div className="screen tracks">
      <Head caption="MULTITRACK" value="READY" tone="ok" />
      <div className="t-bars">
        {BAR_HEIGHTS.map((height, i) => (
          <i
            key={i}
            className={HOT_BARS.includes(i) ? 'hot' : undefined}
            style={{ height: `${height}px`, animationDuration: `${barDuration(i)}s`, animationDelay: `${barDelay(i)}s` }}
          />
        ))}
      </div>
    </div>
  );
}

function ChordDegrees({ en }) {
  return (
    <div className="screen degrees">
      <Head caption={en ? 'CHORD LOOP' : 'VÒNG HỢP ÂM'} value="♩ = 92" tone="hot" />
      <div className="deg">
        {DEGREES.map((degree, i) => (
          <div key={degree} style={{ animationDelay: `${DEGREE_DELAYS[i]}s` }}>
            {degree}
          </div>
        ))}
      </div>
    </div>
  );
}

// The small dark screen of a product unit: decoration only.
export const PanelArt = memo(function PanelArt({ id, icon, motion, en }) {
  const screen = screenOf(id, icon);
  return (
    <div className="panel-art" aria-hidden="true">
      {screen === 'grs' && <style>{grKeyframes}</style>}
      {screen === 'grs' && <GainReduction />}
      {screen === 'vocal' && <VocalCurve motion={motion} />}
      {screen === 'meter' && <LoudnessNeedle motion={motion} />}
      {screen === 'tracks' && <MultitrackBars />}
      {screen === 'degrees' && <ChordDegrees en={en} />}
      {screen === 'blank-screen' && <div className="screen blank-screen" />}
    </div>
  );
});
