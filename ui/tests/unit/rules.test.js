import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { codeComplete, emailValid, filterCode } from '../../src/signin/rules.js';
import { JOB_CHOICES, SOURCE_CHOICES, STUDIO_CLIENT_CHOICES, toggleAnswer } from '../../src/signin/choices.js';

describe('e-mail test', () => {
  it.each([
    ['a@b.co', true],
    ['  a@b.co\t', true],
    ['first.last@mail.example.com', true],
    ['a@b.c.de', true],
    ['a@.co', false],
    ['a@b', false],
    ['a@b.c', false],
    ['a@b.c ', false],
    ['a b@c.de', false],
    ['a@b@c.de', false],
    ['@b.co', false],
    ['a@b.co.', true], // the dot that counts may be any dot with two characters after it
    ['', false],
  ])('%j -> %s', (email, valid) => {
    expect(emailValid(email)).toBe(valid);
  });
});

describe('code field', () => {
  it.each([
    ['12 34-56', '123456'],
    ['1234567', '123456'],
    ['123 45', '12345'],
    ['abc', ''],
    ['١٢٣٤٥٦', ''], // other digits than 0 to 9 are dropped too
    ['0099x88', '009988'],
  ])('%j -> %j', (typed, kept) => {
    expect(filterCode(typed)).toBe(kept);
  });

  it('submits only six digits', () => {
    expect(codeComplete('123456')).toBe(true);
    expect(codeComplete('12345')).toBe(false);
    expect(codeComplete('1234567')).toBe(false);
  });
});

describe('profile choices', () => {
  it('store the Vietnamese label and clear on a second press', () => {
    const empty = { job: '', source: '', studio_clients: '' };
    const chosen = toggleAnswer(empty, 'job', 'Chơi cho vui');
    expect(chosen).toEqual({ job: 'Chơi cho vui', source: '', studio_clients: '' });
    expect(empty.job).toBe('');
    expect(toggleAnswer(chosen, 'job', 'Chơi cho vui').job).toBe('');
    expect(toggleAnswer(chosen, 'job', 'Khác').job).toBe('Khác');
  });

  it('have the rows in order, with an en dash in the middle band', () => {
    expect(JOB_CHOICES).toHaveLength(7);
    expect(SOURCE_CHOICES).toHaveLength(7);
    expect(STUDIO_CLIENT_CHOICES.map((row) => row[0])).toEqual([
      'Không',
      'Có, dưới 20 khách/tháng',
      'Có, 20\u2013100 khách/tháng',
      'Có, trên 100 khách/tháng',
    ]);
  });
});

describe('page texts', () => {
  const files = (dir) =>
    readdirSync(dir).flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? files(path) : [path];
    });

  it('are written in Unicode NFC', () => {
    const src = new URL('../../src', import.meta.url).pathname;
    for (const path of files(src)) {
      const text = readFileSync(path, 'utf8');
      expect(text === text.normalize('NFC'), path).toBe(true);
    }
  });
});
