// The page's side of the bridge to the native program.
//
// The program injects one internal object, `window.__OVLEN_INTERNALS__`, before
// the page's script runs:
//   postMessage(cmd, argsJson) -> Promise<string>  the JSON text of an envelope
//       {"ok":true,"value":...} or {"ok":false,"error":"..."}
//   register(fn) -> number, unregister(number)    numbered callbacks
//   callback(number, payloadJson)                  run by the native side
// Everything here is built on those four functions. Texts cross the bridge in
// both directions, so member order survives.

const NO_BRIDGE = 'bridge unavailable';
const BAD_REPLY = 'invalid bridge reply';

function internals() {
  return typeof window === 'undefined' ? undefined : window.__OVLEN_INTERNALS__;
}

function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// Calls a command (a program command such as "hub_load" or a shell command such
// as "plugin:event|listen") with one argument object. Resolves with the
// command's JSON answer (null when it has none) and rejects with the error text
// itself, a string.
export function invoke(cmd, args = {}) {
  const bridge = internals();
  if (!bridge) return Promise.reject(NO_BRIDGE);
  let argsJson;
  try {
    argsJson = JSON.stringify(args ?? {});
  } catch (e) {
    return Promise.reject(errorText(e));
  }
  let sent;
  try {
    sent = Promise.resolve(bridge.postMessage(cmd, argsJson));
  } catch (e) {
    return Promise.reject(errorText(e));
  }
  return sent.then(
    (text) => {
      let envelope;
      try {
        envelope = JSON.parse(text);
      } catch {
        throw BAD_REPLY;
      }
      if (envelope && envelope.ok === true) return envelope.value === undefined ? null : envelope.value;
      if (envelope && envelope.ok === false) throw errorText(envelope.error);
      throw BAD_REPLY;
    },
    (e) => {
      throw errorText(e);
    },
  );
}

// Registers a page function as a numbered callback and returns its number. A
// callback made with `once` removes itself after its first call.
export function transformCallback(fn, once = false) {
  const bridge = internals();
  if (!bridge) throw NO_BRIDGE;
  let id = 0;
  id = bridge.register((payload) => {
    if (once) bridge.unregister(id);
    if (fn) fn(payload);
  });
  return id;
}

export function unregisterCallback(id) {
  const bridge = internals();
  if (bridge) bridge.unregister(id);
}

// A channel receives numbered messages {index, message} and hands them to its
// handler in the order of their numbers, holding early arrivals back. The end
// message {end} carries the number that follows the last message; once every
// message before it has been handed over, the channel unregisters itself.
export class Channel {
  #onmessage;
  #next = 0;
  #held = new Map();
  #end = null;
  #closed = false;

  constructor(onmessage) {
    this.#onmessage = onmessage || (() => {});
    this.id = transformCallback((data) => this.#receive(data));
  }

  set onmessage(handler) {
    this.#onmessage = handler || (() => {});
  }

  get onmessage() {
    return this.#onmessage;
  }

  #receive(data) {
    if (this.#closed || !data || typeof data !== 'object') return;
    if ('end' in data) {
      this.#end = Number(data.end);
    } else if ('index' in data) {
      const index = Number(data.index);
      if (index < this.#next || this.#held.has(index)) return;
      this.#held.set(index, data.message);
    }
    while (this.#held.has(this.#next)) {
      const message = this.#held.get(this.#next);
      this.#held.delete(this.#next);
      this.#next += 1;
      this.#onmessage(message);
    }
    if (this.#end !== null && this.#next >= this.#end) this.#close();
  }

  #close() {
    this.#closed = true;
    this.#held.clear();
    unregisterCallback(this.id);
  }

  toJSON() {
    return `__CHANNEL__:${this.id}`;
  }
}

// A native resource known to the page by its number.
export class Resource {
  #rid;

  constructor(rid) {
    this.#rid = rid;
  }

  get rid() {
    return this.#rid;
  }

  close() {
    return invoke('plugin:resources|close', { rid: this.#rid });
  }
}
