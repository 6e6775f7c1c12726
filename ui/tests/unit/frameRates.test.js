import { describe, expect, it } from 'vitest';
import { lowerFrameRates } from '../../src/app/frameRates.js';

// A document whose engine has (or lacks) Web Animations' frameRate, and
// elements with named style-sheet animations.
function page({ frameRate = true } = {}) {
  const listeners = [];
  const Animation = function Animation() {};
  if (frameRate) Animation.prototype.frameRate = null;
  const doc = {
    defaultView: { Animation },
    addEventListener: (type, fn, capture) => listeners.push({ type, fn, capture }),
    removeEventListener: (type, fn) => listeners.splice(listeners.findIndex((l) => l.type === type && l.fn === fn), 1),
  };
  const element = (...names) => {
    const animations = names.map((animationName) => ({ animationName, frameRate: null }));
    return { animations, getAnimations: () => animations };
  };
  const start = (target, animationName) => listeners.forEach((l) => l.type === 'animationstart' && l.fn({ target, animationName }));
  return { doc, element, start, listeners };
}

describe('lowerFrameRates', () => {
  it.each([
    ['the LED pulse', 'pulse', 15],
    ['the line meter pulse', 'meter-pulse', 15],
    ['the art (its pixels move)', 'spec', null],
    ['the spinner', 'spin', null],
  ])('%s', (_, name, rate) => {
    const p = page();
    lowerFrameRates(p.doc);
    const target = p.element(name, 'fade');
    p.start(target, name);
    expect(target.animations.map((a) => a.frameRate)).toEqual([rate, null]);
  });

  it('listens during capture and only where the engine has frameRate; stops when asked', () => {
    const p = page();
    const stop = lowerFrameRates(p.doc);
    expect(p.listeners).toMatchObject([{ type: 'animationstart', capture: true }]);
    stop();
    expect(p.listeners).toEqual([]);
    const without = page({ frameRate: false });
    lowerFrameRates(without.doc);
    expect(without.listeners).toEqual([]);
  });
});
