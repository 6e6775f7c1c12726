// Field rules of the sign-in card.

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;

// The address is tested with the white space around it trimmed.
export function emailValid(email) {
  return EMAIL.test(String(email).trim());
}

export const CODE_LENGTH = 6;

// Every change of the code field keeps only the digits 0 to 9, at most six.
export function filterCode(value) {
  return String(value).replace(/[^0-9]/g, '').slice(0, CODE_LENGTH);
}

export function codeComplete(code) {
  return /^[0-9]{6}$/.test(code);
}
