// Runs the page's channel client on the shell's injected script, fed with the
// scripts that the native side ran: node channel_client.mjs <bridge.js>
// <core.js> <scripts.json>. The scripts are run in reverse order (the client
// must put them back in order); prints the channel's number and the messages
// it handed over, as JSON.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [bridgePath, corePath, scriptsPath] = process.argv.slice(2);
globalThis.window = globalThis;
window.webkit = { messageHandlers: { ipc: { postMessage: () => Promise.resolve('{"ok":true,"value":null}') } } };
new Function(readFileSync(bridgePath, 'utf8'))();
const { Channel } = await import(pathToFileURL(corePath).href);

const received = [];
const channel = new Channel((message) => received.push(message));
const scripts = JSON.parse(readFileSync(scriptsPath, 'utf8'));
for (const script of scripts.slice().reverse()) new Function(script)();
console.log(JSON.stringify({ id: channel.id, received }));
