// A stand-in for the program's native side of the bridge, seen from the page:
// the script message handler `ipc`, whose postMessage({cmd, args, answer})
// returns a promise of the JSON text of one envelope, as WebKit's handler with
// reply does, or of null for an answer given later, which then reaches the
// page's answer callback number `answer`, as the shell sends it. The program's own injected script (src/shell/gtk/bridge.js) runs on top
// of it, so the page's client and that script are tested together.
//
// It reads a message as the shell does (`cmd` and `args` taken only when they
// are texts, "{}" for absent arguments), keeps the event subscriptions itself
// ("plugin:event|listen" / "unlisten") and answers the other commands from a
// script like the mock's: per command {value}, {error}, {pending: true} (kept
// waiting until the test settles it), {drop: true} (the reply object dropped
// without an answer, which WebKit resolves with undefined), or a list of
// those used in turn. A program command with no answer in the script is
// refused as the shell's router refuses an unknown one.
//
// Callbacks reach the page the way the shell delivers them: the test
// evaluates the script text that the shell would evaluate in the view
// (eventScripts, channelScript).
//
// Runs inside the page: it must not use anything from its module.
export function installFakeIpc(script) {
  const calls = [];
  const listeners = [];
  let nextListener = 1;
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

  // The envelopes as the shell writes them.
  const ok = (valueJson) => `{"ok":true,"value":${valueJson}}`;
  const refused = (error) => JSON.stringify({ ok: false, error });
  function envelope(answer) {
    if (answer.drop) return undefined;
    if ('error' in answer) return refused(answer.error);
    return ok(JSON.stringify(answer.value === undefined ? null : answer.value));
  }

  // What the shell answers itself.
  function nativeAnswer(cmd, args) {
    if (cmd === '') return { error: 'a call needs a command identifier' };
    if (args === undefined) return { error: `invalid arguments of command ${cmd}` };
    if (cmd === 'plugin:event|listen') {
      if (typeof args.event !== 'string' || !Number.isInteger(args.handler)) return { error: 'bad listen' };
      const id = nextListener++;
      listeners.push({ id, event: args.event, handler: args.handler });
      return { value: id };
    }
    if (cmd === 'plugin:event|unlisten') {
      const at = listeners.findIndex((l) => l.id === args.eventId && l.event === args.event);
      if (at >= 0) listeners.splice(at, 1);
      return { value: null };
    }
    return undefined;
  }

  const ipc = {
    postMessage(message) {
      const cmd = message && typeof message.cmd === 'string' ? message.cmd : '';
      const argsText = message && typeof message.args === 'string' ? message.args : '{}';
      let args;
      try {
        args = JSON.parse(argsText);
      } catch {
        args = undefined;
      }
      const call = { n: calls.length, cmd, argsText, args, settled: false, drawn: drawnYet() };
      calls.push(call);
      let answer = nativeAnswer(cmd, args) ?? answerFor(cmd);
      if (answer === undefined && !cmd.startsWith('plugin:')) answer = { error: `Command ${cmd} not found` };
      // An answer given later comes as the shell sends it: the reply is null
      // and the envelope text reaches the message's answer callback.
      const later = Number.isInteger(message && message.answer);
      return new Promise((resolve) => {
        call.settle = (a) => {
          if (call.settled) throw new Error(`call ${call.n} (${cmd}) already settled`);
          call.settled = true;
          if (call.waiting) {
            window.__OVLEN_INTERNALS__.callback(message.answer, JSON.stringify(envelope(a)));
          } else {
            resolve(envelope(a));
          }
        };
        if (answer && !answer.pending) {
          call.settle(answer);
        } else if (later) {
          call.waiting = true;
          resolve(null);
        }
      });
    },
  };
  window.webkit = { messageHandlers: { ipc } };

  // The script that the shell evaluates in the view to run callback `handler`
  // with the JSON text `payloadJson`.
  const callbackScript = (handler, payloadJson) =>
    `window.__OVLEN_INTERNALS__.callback(${handler},${JSON.stringify(payloadJson)});`;

  window.__mock = {
    calls: () =>
      calls.map(({ n, cmd, args, argsText, settled, drawn }) => ({ n, cmd, args, argsText, settled, drawn })),
    // Settles the oldest unsettled call of a command; false when none waits.
    settle(cmd, answer) {
      const call = calls.find((c) => c.cmd === cmd && !c.settled);
      if (!call) return false;
      call.settle(answer);
      return true;
    },
    listeners: () => listeners.map((l) => ({ ...l })),
    // One script per subscription of the event, with the message the shell
    // builds: {"event":…,"id":…,"payload":…}.
    eventScripts(event, payload) {
      return listeners
        .filter((l) => l.event === event)
        .map((l) =>
          callbackScript(
            l.handler,
            `{"event":${JSON.stringify(event)},"id":${l.id},"payload":${JSON.stringify(payload ?? null)}}`,
          ),
        );
    },
    // The script for one message of a channel argument "__CHANNEL__:<n>".
    channelScript(channel, data) {
      const handler = Number(String(channel).replace('__CHANNEL__:', ''));
      return callbackScript(handler, JSON.stringify(data));
    },
  };
}
