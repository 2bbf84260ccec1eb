// Hotkey texts: the label the record button shows, and the shortcut a key press records.

import facts from '../shared/facts.json';

export const RECORD_LABEL = 'Record';

// The modifier names the program accepts in a hotkey: its hotkey parsers read the same list, so
// every name it takes as a modifier is shown as one. Compared after lowering ASCII letters only,
// as the program compares them.
const MODIFIERS = new Map(facts.hotkeyModifiers.map((modifier) => [modifier.name, modifier]));

function modifierOf(part) {
  return MODIFIERS.get(String(part).replace(/[A-Z]/g, (letter) => letter.toLowerCase()));
}

export function isModifierToken(part) {
  return modifierOf(part) !== undefined;
}

export function modifierSymbol(part, isMac) {
  const modifier = modifierOf(part);
  if (!modifier) return String(part);
  return (isMac && modifier.macSymbol) || modifier.symbol;
}

const KEY_SYMBOLS = {
  space: '\u2423',
  tab: '\u21e5',
  enter: '\u21a9',
  numpadenter: '\u21a9',
  backspace: '\u232b',
  delete: '\u2326',
  escape: '\u238b',
  arrowup: '\u2191',
  arrowdown: '\u2193',
  arrowleft: '\u2190',
  arrowright: '\u2192',
  pageup: '\u21de',
  pagedown: '\u21df',
  home: '\u2196',
  end: '\u2198',
  numpadadd: '+',
  numpadsubtract: '\u2212',
  numpadmultiply: '\u00d7',
  numpaddivide: '\u00f7',
  numpaddecimal: '.',
  numpadequal: '=',
};

export function keySymbol(part) {
  const text = String(part).trim();
  if (/^[A-Za-z0-9]$/.test(text)) return text.toUpperCase();
  const lowered = text.toLowerCase();
  if (Object.hasOwn(KEY_SYMBOLS, lowered)) return KEY_SYMBOLS[lowered];
  const numpadDigit = /^numpad([0-9])$/.exec(lowered);
  if (numpadDigit) return numpadDigit[1];
  return text;
}

// "Control+Alt+K" reads ⌃⌥K: the modifier symbols, then the key symbols.
export function formatHotkeyLabel(hotkey, isMac) {
  const text = String(hotkey ?? '').trim();
  if (!text) return RECORD_LABEL;
  const parts = text
    .split('+')
    .map((part) => part.trim())
    .filter((part) => part !== '');
  if (parts.length === 0) return RECORD_LABEL;
  const modifiers = parts.filter(isModifierToken).map((part) => modifierSymbol(part, isMac));
  const keys = parts.filter((part) => !isModifierToken(part)).map(keySymbol);
  return modifiers.join('') + keys.join('') || RECORD_LABEL;
}

const PLAIN_CODES = new Set([
  'Backquote',
  'Backslash',
  'BracketLeft',
  'BracketRight',
  'Comma',
  'Equal',
  'Minus',
  'Period',
  'Quote',
  'Semicolon',
  'Slash',
  'Space',
  'Tab',
  'Enter',
  'Backspace',
  'Delete',
  'End',
  'Home',
  'Insert',
  'PageDown',
  'PageUp',
  'PrintScreen',
  'ScrollLock',
  'ArrowUp',
  'ArrowDown',
  'ArrowLeft',
  'ArrowRight',
  'Escape',
  'NumLock',
  'NumpadAdd',
  'NumpadDecimal',
  'NumpadDivide',
  'NumpadEnter',
  'NumpadEqual',
  'NumpadMultiply',
  'NumpadSubtract',
  'AudioVolumeDown',
  'AudioVolumeUp',
  'AudioVolumeMute',
  'MediaPlay',
  'MediaPause',
  'MediaPlayPause',
  'MediaStop',
  'MediaTrackNext',
  'MediaTrackPrevious',
]);

// The non-modifier key of a key press, by its physical code first and its character second.
export function keyTokenFromEvent(event) {
  const code = String(event.code ?? '');
  if (/^(Shift|Control|Alt|Meta)/.test(code)) return null;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code) || /^Numpad[0-9]$/.test(code)) return code;
  if (PLAIN_CODES.has(code)) return code;
  const key = typeof event.key === 'string' ? event.key : '';
  if (key === 'Spacebar' || (key !== '' && key.trim() === '')) return 'Space';
  if (/^[A-Za-z0-9]$/.test(key)) return key.toUpperCase();
  return null;
}

// The shortcut text of a key press with at least two modifiers, e.g. "Control+Alt+K"; else null.
export function shortcutFromEvent(event) {
  const token = keyTokenFromEvent(event);
  if (!token) return null;
  const modifiers = [];
  if (event.metaKey) modifiers.push('Command');
  if (event.ctrlKey) modifiers.push('Control');
  if (event.altKey) modifiers.push('Alt');
  if (event.shiftKey) modifiers.push('Shift');
  if (modifiers.length < 2) return null;
  return [...modifiers, token].join('+');
}

// A fresh id for one recording session.
export function newRecordingSessionId(scope = globalThis) {
  const crypto = scope.crypto;
  if (crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  if (crypto && typeof crypto.getRandomValues === 'function') {
    crypto.getRandomValues(bytes);
  } else {
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = Math.floor(Math.random() * 256);
  }
  return [...bytes].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}
