import { invoke, transformCallback, unregisterCallback } from './core.js';

// Event subscription through the shell. The native side calls the handler with
// {event, id, payload} for each event.

const handlers = new Map(); // event id -> callback number

// Subscribes to `event` from any source. Resolves with the release function:
// it removes the local handler first, then tells the shell the event name and
// the subscription's id.
export async function listen(event, handler) {
  const callback = transformCallback(handler);
  let eventId;
  try {
    eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
  } catch (e) {
    unregisterCallback(callback);
    throw e;
  }
  handlers.set(eventId, callback);
  return () => unlisten(event, eventId);
}

export function unlisten(event, eventId) {
  const callback = handlers.get(eventId);
  if (callback !== undefined) {
    handlers.delete(eventId);
    unregisterCallback(callback);
  }
  return invoke('plugin:event|unlisten', { event, eventId });
}
