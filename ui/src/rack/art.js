// Numbers of the panel-art screens, computed here once so that the drawings
// and their tests share them.

// Gain-reduction levels, one per 0.15 s step of a 2.7 s cycle.
export const GR_PATTERN = [3, 6, 8, 6, 4, 3, 2, 5, 9, 7, 5, 3, 2, 6, 8, 5, 3, 2];
export const GR_SEGMENTS = 14;

function buildGrKeyframes() {
  let css = '';
  for (let n = 0; n < GR_SEGMENTS; n += 1) {
    const opacity = (l) => (GR_PATTERN[l] > n ? 1 : 0.12);
    css += `@keyframes gr${n}{`;
    for (let l = 0; l < GR_PATTERN.length; l += 1) {
      css += `${((l / GR_PATTERN.length) * 100).toFixed(2)}%{opacity:${opacity(l)}}`;
    }
    css += `100%{opacity:${opacity(0)}}}`;
    css += `.gr-meter i:nth-child(${n + 1}){animation:gr${n} 2.7s step-end infinite}`;
  }
  return css;
}

// Built once, when the script loads.
export const grKeyframes = buildGrKeyframes();

// ---- vocal curve ----

export const CURVE_A = 'M0 40 C34 40 46 16 70 16 C94 16 102 37 130 38 C160 39 176 34 210 30 C232 27 244 20 260 18';
export const CURVE_B = 'M0 40 C34 40 46 26 70 26 C94 26 102 37 130 38 C160 39 176 34 210 30 C232 27 244 16 260 14';
export const SPEC_BARS = 40;

export function specDelay(a) {
  return -((a * 0.37) % 1.9);
}

// ---- loudness needle ----

export const NEEDLE_CENTRE = [120, 246];
export const METER_MARKS = [-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3];

// The point at angle `alpha` (degrees, 0 straight up, positive to the right)
// and radius r around the needle's centre far below the screen.
export function polar(alpha, r) {
  const rad = ((alpha - 90) * Math.PI) / 180;
  return [NEEDLE_CENTRE[0] + r * Math.cos(rad), NEEDLE_CENTRE[1] + r * Math.sin(rad)];
}

// Linear amplitude spread evenly from -20 dB at -22 degrees to +3 dB at +22.
export function markAngle(db) {
  const low = 10 ** -1;
  return -22 + (44 * (10 ** (db / 20) - low)) / (10 ** (3 / 20) - low);
}

export const ZERO_ANGLE = markAngle(0);
export const NEEDLE_REST = ZERO_ANGLE - 6;
export const NEEDLE_SWING = [-14, -2, -9, 5, -4, -1, -14].map((d) => ZERO_ANGLE + d);

// ---- multitrack bars ----

export const BAR_HEIGHTS = [14, 22, 18, 26, 12, 20, 28, 16, 24, 10, 22, 18, 26, 14, 20, 24, 12, 18, 28, 16, 22, 20, 14, 24, 18, 12, 22, 16];
export const HOT_BARS = [6, 18];

export function barDuration(i) {
  return 0.9 + ((7 * i) % 9) / 10;
}

export function barDelay(i) {
  return -((0.29 * i) % 1.3);
}

// ---- chord degrees ----

export const DEGREES = ['I', 'V', 'vi', 'IV'];
export const DEGREE_DELAYS = [0, 0.6, 1.2, 1.8];
