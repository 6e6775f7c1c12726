// The page side of the WebKitGTK page benchmark, run in the page before its
// own script (after the bench's mock bridge). The bench calls the functions of
// window.__pageBench and reads the answers; CPU time it takes from /proc.
//
// A long task is a stretch in which the page's main thread could not run a
// timer: WebKit has no long-task observer, so a heartbeat timer every 20 ms
// notes each gap between two of its turns that exceeds the period by more
// than 50 ms (the gap less the period is the task's length).
(() => {
  const PERIOD_MS = 20;
  const LONG_MS = 50;

  function heartbeat() {
    const long = [];
    let last = performance.now();
    const timer = setInterval(() => {
      const now = performance.now();
      const blocked = now - last - PERIOD_MS;
      if (blocked > LONG_MS) long.push(blocked);
      last = now;
    }, PERIOD_MS);
    return () => {
      clearInterval(timer);
      return long;
    };
  }

  const units = () => document.querySelectorAll('.unit').length;

  window.__pageBench = {
    // Resolves once `count` units are in the document and drawn.
    ready(count) {
      return new Promise((resolve) => {
        const check = () => {
          if (units() >= count) {
            requestAnimationFrame(() => setTimeout(() => resolve({ units: units(), at: performance.now() }), 0));
            return;
          }
          setTimeout(check, 50);
        };
        check();
      });
    },
    // Watches the main thread for `ms` with nothing touched.
    idle(ms) {
      return new Promise((resolve) => {
        const stop = heartbeat();
        setTimeout(() => resolve({ longTasks: stop(), visibility: document.visibilityState }), ms);
      });
    },
    // The gaps between `count` animation frames in a row: how soon the page
    // can draw again (a frame comes at the display's rate unless the main
    // thread is still busy with the one before).
    frames(count) {
      return new Promise((resolve) => {
        const gaps = [];
        let last = null;
        const frame = (now) => {
          if (last !== null) gaps.push(now - last);
          last = now;
          if (gaps.length < count) requestAnimationFrame(frame);
          else resolve({ gaps });
        };
        requestAnimationFrame(frame);
      });
    },
    // Sends `events` "hub-progress" events for one product, one every `gap`
    // ms, then waits for the next frame.
    flow(events, gap, id) {
      return new Promise((resolve) => {
        const stop = heartbeat();
        const rendersBefore = window.__unitRenders ?? 0;
        let sent = 0;
        const started = performance.now();
        const timer = setInterval(() => {
          if (sent === events) {
            clearInterval(timer);
            requestAnimationFrame(() =>
              setTimeout(() => {
                resolve({
                  longTasks: stop(),
                  elapsed: performance.now() - started,
                  renders: (window.__unitRenders ?? 0) - rendersBefore,
                });
              }, 0),
            );
            return;
          }
          sent += 1;
          window.__mock.emit('hub-progress', { id, phase: 'download', progress: sent / events, error: '' });
        }, gap);
      });
    },
  };
})();
