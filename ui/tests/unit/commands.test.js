import { readFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';

const sent = [];
vi.mock('../../src/bridge/core.js', () => ({
  invoke: (name, args) => {
    sent.push(name);
    return Promise.resolve(args);
  },
}));

const commands = await import('../../src/bridge/commands.js');

// The names of the program's command table, one `{"name", kind, handler}` row each.
function nativeCommandNames() {
  const source = readFileSync(new URL('../../../src/lib/dispatch.cpp', import.meta.url), 'utf8');
  return [...source.matchAll(/\{"([a-z_]+)",\s*(?:task|inline_call),/g)].map((m) => m[1]);
}

describe('commands', () => {
  it('has one function for each command of the program, calling it by its name', async () => {
    sent.length = 0;
    for (const call of Object.values(commands)) await call();
    const native = nativeCommandNames();
    expect(native.length).toBeGreaterThan(0);
    expect([...sent].sort()).toEqual([...native].sort());
  });
});
