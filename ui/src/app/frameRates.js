// In WebKitGTK without accelerated compositing every frame of a running
// style-sheet animation is painted on the page's main thread, and the window
// repaints 60 times a second for as long as one runs. The slow pulses of the
// LEDs and of the line meter change little from one frame to the next, so
// they are drawn at a lower frame rate where the engine offers one (Web
// Animations' `frameRate`, which the program turns on): every frame shows
// the same pixels as before at its time, only fewer frames are drawn. An
// engine without it (and every test browser) draws them as before.
export const FRAME_RATES = { pulse: 15, 'meter-pulse': 15 };

export function lowerFrameRates(doc = document, rates = FRAME_RATES) {
  const Animation = doc.defaultView?.Animation;
  if (!Animation || !('frameRate' in Animation.prototype)) return () => {};
  const started = (event) => {
    const rate = rates[event.animationName];
    if (!rate) return;
    for (const animation of event.target.getAnimations()) {
      if (animation.animationName === event.animationName) animation.frameRate = rate;
    }
  };
  doc.addEventListener('animationstart', started, true);
  return () => doc.removeEventListener('animationstart', started, true);
}
