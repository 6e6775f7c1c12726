// A stand-in for the object that the program injects into the page, installed
// before the page's script runs. It records every call and answers from a
// script: per command either one answer for every call or a list used in
// turn (the last one repeats). An answer is {value}, {error} or {pending:
// true}; a pending call waits until the test settles it. Commands without an
// answer stay pending too.
//
// Runs inside the page: it must not use anything from its module.
export function installMockBridge(script) {
  const calls = [];
  const callbacks = new Map();
  let nextCallback = 1;
  let nextEvent = 1;
  const used = {};

  // Whether the page had drawn anything when a call was made.
  const drawnYet = () => Boolean(document.getElementById('root')?.firstChild);

  function answerFor(cmd) {
    const answer = script[cmd];
    if (!Array.isArray(answer)) return answer;
    const i = used[cmd] || 0;
    used[cmd] = i + 1;
    return answer[Math.min(i, answer.length - 1)];
  }

  function envelope(answer) {
    if ('error' in answer) return JSON.stringify({ ok: false, error: answer.error });
    return JSON.stringify({ ok: true, value: answer.value === undefined ? null : answer.value });
  }

  const internals = Object.freeze({
    postMessage(cmd, argsJson) {
      const call = { n: calls.length, cmd, args: JSON.parse(argsJson), settled: false, drawn: drawnYet() };
      calls.push(call);
      let answer = answerFor(cmd);
      if (answer === undefined && cmd === 'plugin:event|listen') answer = { value: nextEvent++ };
      return new Promise((resolve) => {
        call.settle = (a) => {
          if (call.settled) throw new Error(`call ${call.n} (${cmd}) already settled`);
          call.settled = true;
          resolve(envelope(a));
        };
        if (answer && !answer.pending) call.settle(answer);
      });
    },
    register(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregister(id) {
      callbacks.delete(id);
    },
    callback(id, payloadJson) {
      const fn = callbacks.get(id);
      if (fn) fn(JSON.parse(payloadJson));
    },
  });
  Object.defineProperty(window, '__OVLEN_INTERNALS__', { value: internals, enumerable: false });

  window.__mock = {
    calls: () => calls.map(({ n, cmd, args, settled, drawn }) => ({ n, cmd, args, settled, drawn })),
    // Settles the oldest unsettled call of a command; false when none waits.
    settle(cmd, answer) {
      const call = calls.find((c) => c.cmd === cmd && !c.settled);
      if (!call) return false;
      call.settle(answer);
      return true;
    },
    // Delivers an event to every subscription of its name.
    emit(event, payload) {
      for (const c of calls) {
        if (c.cmd !== 'plugin:event|listen' || c.args.event !== event) continue;
        internals.callback(c.args.handler, JSON.stringify({ event, id: 0, payload }));
      }
    },
    callbackCount: () => callbacks.size,
  };
}
