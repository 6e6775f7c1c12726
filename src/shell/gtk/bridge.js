// The page side of the native bridge, injected by the shell at document start
// into the top frame of pages served from ovlen://localhost/.
//
// Contract (the page's own client is written against it):
//
// window.__OVLEN_INTERNALS__ is one non-enumerable, read-only object with:
//
//   postMessage(cmd, argsJson) -> Promise<string>
//     cmd: the command identifier: a program command ("hub_load") or a shell
//     command ("plugin:event|listen"). argsJson: the JSON text of the argument
//     object ("{}" when omitted). The promise resolves with the JSON text of an
//     envelope, exactly one per call:
//       {"ok":true,"value":<answer>}   or   {"ok":false,"error":"<text>"}
//     The client parses it and resolves with `value` or rejects with the error
//     text itself (a string). The promise itself rejects (with a string) only
//     when the message cannot be posted at all.
//
//   register(fn) -> number
//     Keeps `fn` under a fresh callback number (a positive integer).
//   unregister(number)
//     Forgets that callback; later calls to it are ignored.
//   callback(number, payloadJson)
//     Called by the native side: parses payloadJson and calls the registered
//     function with the value. Unknown numbers are ignored.
//
// Events: "plugin:event|listen" with {event, target: {kind: "Any"}, handler:
// <callback number>} answers the event id; each event then arrives as
// callback(handler, {event, id, payload}). "plugin:event|unlisten" with
// {event, eventId} ends the subscription.
// Channels: an argument "__CHANNEL__:<callback number>"; the native side calls
// that callback with {index, message} per message and {end: <next index>}
// after the last one.
//
// Transport: each call posts {cmd, args: argsJson, answer: <callback number>}
// to the script message handler `ipc`. Its reply is the envelope text when the
// native side answered while handling the message, or null: the envelope then
// comes later as callback(answer, <the envelope text as a JSON string>).
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__OVLEN_INTERNALS__")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const ipc = handlers && handlers.ipc;
  const post = ipc ? ipc.postMessage.bind(ipc) : null;
  const JSONParse = JSON.parse;
  const callbacks = new Map();
  const NO_ANSWER = '{"ok":false,"error":"the native side sent no answer"}';
  let nextCallback = 1;

  const internals = Object.freeze({
    postMessage(cmd, argsJson) {
      if (typeof cmd !== "string") return Promise.reject("command identifier must be a string");
      if (argsJson === undefined) argsJson = "{}";
      if (typeof argsJson !== "string") return Promise.reject("arguments must be JSON text");
      if (!post) return Promise.reject("the native bridge is not available");
      // An answer that is not ready while the native side handles the message
      // comes later through this callback; the reply is then null.
      let answerLater;
      const later = new Promise((resolve) => {
        answerLater = resolve;
      });
      const answer = nextCallback++;
      callbacks.set(answer, (envelope) => {
        callbacks.delete(answer);
        answerLater(typeof envelope === "string" ? envelope : NO_ANSWER);
      });
      let pending;
      try {
        pending = post({ cmd, args: argsJson, answer });
      } catch (error) {
        callbacks.delete(answer);
        return Promise.reject(String(error));
      }
      return Promise.resolve(pending).then(
        (reply) => {
          if (reply === null) return later;
          callbacks.delete(answer);
          return typeof reply === "string" ? reply : NO_ANSWER;
        },
        (error) => {
          callbacks.delete(answer);
          return Promise.reject(String(error));
        },
      );
    },
    register(fn) {
      if (typeof fn !== "function") throw new TypeError("callback must be a function");
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregister(id) {
      callbacks.delete(id);
    },
    callback(id, payloadJson) {
      const fn = callbacks.get(id);
      if (!fn) return;
      let payload;
      try {
        payload = JSONParse(payloadJson);
      } catch (error) {
        return;
      }
      fn(payload);
    },
  });

  Object.defineProperty(window, "__OVLEN_INTERNALS__", {
    value: internals,
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
