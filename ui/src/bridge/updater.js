import { Channel, Resource, invoke } from './core.js';

// The shell's self-update component.

export class Update extends Resource {
  constructor(record) {
    super(record.rid);
    this.available = true;
    this.currentVersion = record.currentVersion;
    this.version = record.version;
    this.date = record.date;
    this.body = record.body;
    this.rawJson = record.rawJson;
  }

  async download(onEvent, options) {
    const channel = new Channel(onEvent);
    await invoke('plugin:updater|download', { onEvent: channel, rid: this.rid, ...options });
  }

  async install() {
    await invoke('plugin:updater|install', { rid: this.rid });
  }

  async downloadAndInstall(onEvent, options) {
    const channel = new Channel(onEvent);
    await invoke('plugin:updater|download_and_install', { onEvent: channel, rid: this.rid, ...options });
  }
}

// Asks for a newer release. Resolves with an Update, or null when there is none.
export async function check(options) {
  const record = await invoke('plugin:updater|check', { ...options });
  return record ? new Update(record) : null;
}
