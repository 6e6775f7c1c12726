import { invoke } from './core.js';

// Restarts the program (used after an update has been installed).
export function relaunch() {
  return invoke('plugin:process|restart');
}
