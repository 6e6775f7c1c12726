import { invoke } from '../bridge/core.js';

// The page's one way to call a native command: one object of named arguments
// (an empty one when the command takes none). Resolves with the command's JSON
// answer and rejects with its error text, a string.
export function callCommand(name, args = {}) {
  return invoke(name, args);
}
