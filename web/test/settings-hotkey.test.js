import { describe, expect, it } from 'vitest';
import {
  formatHotkeyLabel,
  keyTokenFromEvent,
  newRecordingSessionId,
  shortcutFromEvent,
} from '../src/settings/hotkey-text.js';
import {
  accountLabelOf,
  formatLastSync,
  hotkeyErrorText,
  isAllowedTimeout,
  isAuthError,
  regionLabelOf,
  timeoutErrorText,
  versionLinkText,
} from '../src/settings/settings-text.js';

describe('formatHotkeyLabel', () => {
  it.each([
    ['Alt+Shift+P', false, '⌥⇧P'],
    ['CommandOrControl+Shift+P', false, '⌃⇧P'],
    ['CommandOrControl+Shift+P', true, '⌘⇧P'],
    ['Control+Alt+K', false, '⌃⌥K'],
    ['Command+Shift+F5', true, '⌘⇧F5'],
    ['meta+super+a', false, '⊞⊞A'],
    ['Meta+Shift+P', true, '⌘⇧P'],
    // The short names the program accepts read as their long ones.
    ['Ctrl+Alt+K', false, '⌃⌥K'],
    ['cmd+Shift+F5', false, '⌘⇧F5'],
    ['CmdOrCtrl+Shift+P', false, '⌃⇧P'],
    ['CMDORCTRL+Option+P', true, '⌘⌥P'],
    ['Win+Alt+P', false, '⌥WinP'],
    ['Shift+Control+ArrowUp', false, '⇧⌃↑'],
    ['Control+Alt+Numpad7', false, '⌃⌥7'],
    ['Control+Alt+NumpadSubtract', false, '⌃⌥−'],
    ['Control+Alt+Space', false, '⌃⌥␣'],
    ['K+Control', false, '⌃K'],
    [' Control + + Alt + Comma ', false, '⌃⌥Comma'],
    ['', false, 'Record'],
    ['   ', false, 'Record'],
    ['+ +', false, 'Record'],
    [null, false, 'Record'],
  ])('%j (mac %s) reads %s', (hotkey, isMac, label) => {
    expect(formatHotkeyLabel(hotkey, isMac)).toBe(label);
  });
});

describe('shortcutFromEvent', () => {
  it.each([
    [{ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true }, 'Control+Alt+K'],
    [{ code: 'F5', key: 'F5', metaKey: true, shiftKey: true }, 'Command+Shift+F5'],
    [{ code: 'Digit3', key: '#', ctrlKey: true, shiftKey: true }, 'Control+Shift+3'],
    [{ code: 'Numpad4', key: '4', ctrlKey: true, altKey: true, shiftKey: true }, 'Control+Alt+Shift+Numpad4'],
    [{ code: 'Slash', key: '/', metaKey: true, ctrlKey: true }, 'Command+Control+Slash'],
    [{ code: '', key: ' ', ctrlKey: true, altKey: true }, 'Control+Alt+Space'],
    [{ code: 'Unidentified', key: 'q', ctrlKey: true, altKey: true }, 'Control+Alt+Q'],
    [{ code: 'KeyK', key: 'k', ctrlKey: true }, null],
    [{ code: 'ControlLeft', key: 'Control', ctrlKey: true, altKey: true }, null],
    [{ code: 'IntlBackslash', key: '<', ctrlKey: true, altKey: true }, null],
  ])('%o gives %j', (event, shortcut) => {
    expect(shortcutFromEvent(event)).toBe(shortcut);
  });

  it('takes the key from the code before the character', () => {
    expect(keyTokenFromEvent({ code: 'KeyZ', key: 'y' })).toBe('Z');
    expect(keyTokenFromEvent({ code: 'F24', key: '' })).toBe('F24');
    expect(keyTokenFromEvent({ code: 'F25', key: 'x' })).toBe('X');
    expect(keyTokenFromEvent({ code: 'MetaRight', key: 'Meta' })).toBeNull();
  });
});

describe('newRecordingSessionId', () => {
  it('uses the random UUID, else 32 hex digits', () => {
    expect(newRecordingSessionId({ crypto: { randomUUID: () => 'u-u-i-d' } })).toBe('u-u-i-d');
    const fromBytes = newRecordingSessionId({
      crypto: { getRandomValues: (bytes) => bytes.fill(10) },
    });
    expect(fromBytes).toBe('0a'.repeat(16));
    expect(newRecordingSessionId({})).toMatch(/^[0-9a-f]{32}$/);
  });
});

describe('settings texts', () => {
  it.each([
    ['https://vault.bitwarden.eu', 'EU'],
    ['https://VAULT.BITWARDEN.COM', 'US'],
    ['https://bitwarden.eu.bitwarden.com', 'EU'],
    ['https://vault.example.org', '--'],
    [null, '--'],
  ])('region of %j is %s', (url, label) => {
    expect(regionLabelOf(url)).toBe(label);
  });

  it('names an unknown account', () => {
    expect(accountLabelOf('  ', 'https://vault.bitwarden.com')).toBe('Account (Unknown account) [US]');
    expect(accountLabelOf(' me@example.com ', null)).toBe('Account (me@example.com) [--]');
  });

  it.each([null, undefined, 0, 'soon', Number.NaN])('last sync %j reads "Not synced yet"', (value) => {
    expect(formatLastSync(value)).toBe('Not synced yet');
  });

  it('shows a last sync as local date and time', () => {
    expect(formatLastSync(1771200000, 'en-US')).toBe(new Date(1771200000000).toLocaleString('en-US'));
  });

  it.each([
    [1440, false, true],
    [2, false, false],
    [2, true, true],
    [60, true, false],
    [Number.NaN, true, false],
  ])('timeout %s (debug %s) allowed: %s', (minutes, debug, allowed) => {
    expect(isAllowedTimeout(minutes, debug)).toBe(allowed);
  });

  it.each([
    ['  taken  ', 'taken'],
    ['   ', 'Unable to save this hotkey. Try a different key combination.'],
    [{ message: ' in use ' }, 'in use'],
    [{ message: '' }, 'Unable to save this hotkey. Try a different key combination.'],
    [42, 'Unable to save this hotkey. Try a different key combination.'],
  ])('hotkey error %j reads %j', (rejection, text) => {
    expect(hotkeyErrorText(rejection)).toBe(text);
  });

  it('has its own fallback for the timeout', () => {
    expect(timeoutErrorText(null)).toBe('Unable to save timeout. Please try again.');
  });

  it.each([
    [null, false],
    ['', false],
    [{ kind: 'LOCKED', message: '' }, true],
    [{ kind: 'unauthenticated' }, true],
    [{ kind: 'failed', message: 'You are not logged in.' }, true],
    ['Vault is locked.', true],
    [{ kind: 'failed', message: 'network down' }, false],
  ])('auth error %j: %s', (rejection, expected) => {
    expect(isAuthError(rejection)).toBe(expected);
  });

  it.each([
    ['0.4.1', null, '0.4.1'],
    ['', { debug: false }, '--'],
    ['0.4.1', { debug: true }, '0.4.1 (DEV | DEBUG)'],
    ['0.4.1', { debug: true, proFeatures: true, experimental: true }, '0.4.1 (DEV | DEBUG | PRO_FEATURES | EXPERIMENTAL)'],
    [' ', { debug: true, experimental: true }, 'DEV | DEBUG | EXPERIMENTAL'],
  ])('version %j with %o reads %j', (version, flags, text) => {
    expect(versionLinkText(version, flags)).toBe(text);
  });
});
