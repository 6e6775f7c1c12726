import { describe, expect, it } from 'vitest';
import {
  BAR_HEIGHTS,
  GR_PATTERN,
  NEEDLE_REST,
  NEEDLE_SWING,
  ZERO_ANGLE,
  barDelay,
  barDuration,
  grKeyframes,
  markAngle,
  polar,
  specDelay,
} from '../../src/rack/art.js';

describe('gain-reduction keyframes', () => {
  // Written out from the rule, not from the code.
  const STOPS = ['0.00', '5.56', '11.11', '16.67', '22.22', '27.78', '33.33', '38.89', '44.44', '50.00', '55.56', '61.11', '66.67', '72.22', '77.78', '83.33', '88.89', '94.44'];
  const LEVELS = [3, 6, 8, 6, 4, 3, 2, 5, 9, 7, 5, 3, 2, 6, 8, 5, 3, 2];
  let expected = '';
  for (let n = 0; n <= 13; n += 1) {
    expected += `@keyframes gr${n}{`;
    STOPS.forEach((stop, l) => {
      expected += `${stop}%{opacity:${LEVELS[l] > n ? '1' : '0.12'}}`;
    });
    expected += `100%{opacity:${LEVELS[0] > n ? '1' : '0.12'}}}.gr-meter i:nth-child(${n + 1}){animation:gr${n} 2.7s step-end infinite}`;
  }

  it('matches the rule character for character', () => {
    expect(GR_PATTERN).toEqual(LEVELS);
    expect(grKeyframes.startsWith('@keyframes gr0{0.00%{opacity:1}5.56%{opacity:1}')).toBe(true);
    expect(grKeyframes).toBe(expected);
  });

  it('never lights the last five segments', () => {
    for (let n = 9; n <= 13; n += 1) {
      const frames = grKeyframes.split(`@keyframes gr${n}{`)[1].split('}}')[0];
      expect(frames).not.toContain('opacity:1}');
    }
  });
});

describe('loudness needle', () => {
  it.each([
    [-20, -22],
    [3, 22],
    [0, 8.1706],
    [-10, -22 + (44 * (10 ** -0.5 - 0.1)) / (10 ** 0.15 - 0.1)],
  ])('the mark %d dB sits at %f degrees', (db, angle) => {
    expect(markAngle(db)).toBeCloseTo(angle, 3);
  });

  it('rests 6 degrees left of 0 dB and swings through its key angles', () => {
    expect(ZERO_ANGLE).toBeCloseTo(8.17, 2);
    expect(NEEDLE_REST).toBeCloseTo(2.17, 2);
    expect(NEEDLE_SWING.map((a) => a - ZERO_ANGLE)).toEqual([-14, -2, -9, 5, -4, -1, -14].map((d) => expect.closeTo(d, 9)));
  });

  it.each([
    [0, 220, [120, 26]],
    [90, 10, [130, 246]],
    [-90, 10, [110, 246]],
  ])('P(%d, %d) is %j', (alpha, r, point) => {
    const [x, y] = polar(alpha, r);
    expect(x).toBeCloseTo(point[0], 9);
    expect(y).toBeCloseTo(point[1], 9);
  });
});

describe('bars and spectrum', () => {
  it.each([
    [0, 0.9, 0],
    [1, 1.6, -0.29],
    [2, 1.4, -0.58],
    [5, 1.7, -0.15],
    [9, 0.9, -0.01],
    [10, 1.6, -0.3],
    [27, 0.9 + 0.0, -((0.29 * 27) % 1.3)],
  ])('bar %d lasts %f s from %f s', (i, duration, delay) => {
    expect(barDuration(i)).toBeCloseTo(duration, 9);
    expect(barDelay(i)).toBeCloseTo(delay, 9);
  });

  it('every bar lasts 0.9 to 1.7 s; 28 heights; spectrum delays between 0 and -1.9 s', () => {
    expect(BAR_HEIGHTS).toHaveLength(28);
    for (let i = 0; i < 28; i += 1) {
      expect(barDuration(i)).toBeGreaterThanOrEqual(0.9);
      expect(barDuration(i)).toBeLessThanOrEqual(1.7 + 1e-9);
    }
    for (let a = 0; a < 40; a += 1) {
      expect(specDelay(a)).toBeLessThanOrEqual(0);
      expect(specDelay(a)).toBeGreaterThan(-1.9);
    }
    expect(specDelay(6)).toBeCloseTo(-0.32, 9);
  });
});
