import { describe, expect, it } from 'vitest';
import { cleanErrorMessage, isSessionNotice, searchTipsFor } from '../src/overlay/messages.js';
import {
  detectCardBrand,
  faviconAddress,
  faviconHostOf,
  formatCardExpiry,
  iconHostOf,
  initialOf,
  normalizeItemType,
  normalizeItemUrl,
  normalizeQuery,
  resultCountText,
  resultSubtitle,
  splitTotpCode,
  totpRefreshDelay,
} from '../src/overlay/results-format.js';
import { animatedHeight, targetWindowHeight } from '../src/overlay/window-height.js';

describe('cleanErrorMessage', () => {
  const INVALID = 'Invalid credentials. Check your Client ID/Secret or master password.';
  it.each([
    ['no error', undefined, 'Login failed.'],
    ['null', null, 'Login failed.'],
    ['a plain text', 'You are not logged in.', 'You are not logged in.'],
    ['an error record', { kind: 'locked', message: 'Vault is locked.' }, 'Vault is locked.'],
    ['a record with a null message', { kind: 'x', message: null }, 'Login failed.'],
    ['a record without a message', { kind: 'x' }, 'Login failed.'],
    ['a number', 42, 'Login failed.'],
    ['only runtime warnings', '(node:123) Warning: x\n(node:123) more', 'Login failed.'],
    [
      'warning lines around the text',
      '(node:77) [DEP0040] DeprecationWarning: The `punycode` module is deprecated.\n' +
        '(Use `node --trace-deprecation ...` to show where the warning was created)\n' +
        '  Two-step login code is invalid.  \n\nTry again.',
      'Two-step login code is invalid. Try again.',
    ],
    ['a lower-case warning line', 'warning: something\nReal problem', 'Real problem'],
    ['an upper-case Warning line is kept', 'Warning: kept', 'Warning: kept'],
    [
      "the CLI's log lines before its sentence",
      'ERROR bitwarden_crypto::keys::master_key: error=x\n\nWARN  a_1::b::c: y\nCryptography error',
      'Cryptography error',
    ],
    ['only log lines', 'DEBUG a::b: x\nTRACE a::b:', 'Login failed.'],
    [
      'lines that only look like log lines are kept',
      'ERROR: no path\nERROR a: one name\nERROR a::b no colon\nerror a::b: lower case',
      'ERROR: no path ERROR a: one name ERROR a::b no colon error a::b: lower case',
    ],
    [
      'the key-type message among noise',
      { message: '(node:1) x\nprovided key is not the expected type\n' },
      INVALID,
    ],
  ])('%s', (_name, error, expected) => {
    expect(cleanErrorMessage(error, 'Login failed.')).toBe(expected);
  });
});

describe('isSessionNotice', () => {
  it.each([
    ['Vault is locked or session expired', true],
    ['  SESSION EXPIRED  ', true],
    ['Vault is locked.', true],
    ['You are not logged in.', false],
    ['', false],
  ])('%j gives %s', (text, expected) => {
    expect(isSessionNotice(text)).toBe(expected);
  });
});

describe('search tips', () => {
  it('name the platform modifier', () => {
    expect(searchTipsFor(true)[2]).toBe('Tip: Cmd + C copies username/email');
    expect(searchTipsFor(false)[3]).toBe('Tip: Ctrl + T copies TOTP instantly');
    expect(searchTipsFor(false)).toHaveLength(6);
  });
});

describe('result texts', () => {
  it.each([
    ['  git   hub ', 'git hub'],
    ['a\t\nb', 'a b'],
    [' ab', 'ab'],
  ])('normalizeQuery(%j) is %j', (text, expected) => {
    expect(normalizeQuery(text)).toBe(expected);
  });

  it.each([
    [' Login ', 'login'],
    ['CARD', 'card'],
    ['identity', 'identity'],
    ['note', 'secure_note'],
    ['secure_note', 'secure_note'],
    ['ssh_key', 'unknown'],
    [undefined, 'unknown'],
  ])('normalizeItemType(%j) is %s', (type, expected) => {
    expect(normalizeItemType(type)).toBe(expected);
  });

  it.each([
    ['MasterCard', 'mastercard'],
    ['Visa', 'visa'],
    ['American Express', 'amex'],
    ['AMEX', 'amex'],
    ['Discover', 'discover'],
    ['JCB', 'generic'],
    ['  ', 'generic'],
  ])('detectCardBrand(%j) is %s', (text, expected) => {
    expect(detectCardBrand(text)).toBe(expected);
  });

  it.each([
    ['  github', 'G'],
    ['émile', 'É'],
    ['', '\u2022'],
    [undefined, '\u2022'],
  ])('initialOf(%j) is %s', (name, expected) => {
    expect(initialOf(name)).toBe(expected);
  });

  it.each([
    [['https://github.com/login'], 'github.com'],
    [['', '  ', 'gitlab.com:8443/x'], 'gitlab.com:8443'],
    [['https://example.com:443/'], 'example.com'],
    [['HTTPS://Example.com'], 'https'],
    [['http://[::1'], null],
    [[], null],
    [undefined, null],
  ])('faviconHostOf(%j) is %j', (urls, expected) => {
    expect(faviconHostOf(urls)).toBe(expected);
  });

  it.each([
    // From an item's URLs: a public host, with its port, is asked for.
    [{ urls: ['https://github.com/login'] }, 'github.com'],
    [{ urls: ['gitlab.com:8443/x'] }, 'gitlab.com:8443'],
    [{ urls: ['https://Example.COM.'] }, 'example.com.'],
    // Names that belong to this machine or its network are not.
    [{ urls: ['https://192.168.1.20/admin'] }, null],
    [{ urls: ['http://[fd00::1]:8080'] }, null],
    [{ urls: ['http://0x7f.1'] }, null],
    [{ urls: ['https://nas:5001'] }, null],
    [{ urls: ['https://printer.local'] }, null],
    [{ urls: ['https://router.lan'] }, null],
    [{ urls: ['https://hub.home.arpa'] }, null],
    [{ urls: ['https://home.arpa'] }, null],
    [{ urls: ['https://vault.corp.internal'] }, null],
    [{ urls: ['http://app.localhost:3000'] }, null],
    [{ urls: ['HTTPS://Example.com'] }, null],
    // A name stands in only when it is itself a public domain name.
    [{ urls: [], name: 'notes.example' }, 'notes.example'],
    [{ urls: [], name: 'My bank.com' }, null],
    [{ urls: [], name: 'v2.1' }, null],
    [{ urls: [], name: '10.0.0.1' }, null],
    [{ urls: [], name: 'wiki.internal' }, null],
    [{ urls: [], name: 'Dr. Who' }, null],
    [{ urls: [], name: 'a.b/../../x?y' }, null],
    [{ urls: [], name: 'Bank' }, null],
    [{ urls: ['https://10.1.1.1'], name: 'github.com' }, null],
  ])('iconHostOf(%j) is %j', (result, expected) => {
    expect(iconHostOf(result)).toBe(expected);
  });

  it('keeps a host to one path segment of the icon service', () => {
    expect(faviconAddress('github.com')).toBe('https://icons.bitwarden.net/github.com/icon.png');
    expect(faviconAddress('host:8443')).toBe('https://icons.bitwarden.net/host:8443/icon.png');
    expect(faviconAddress('a.b/../../x?y')).toBe(
      'https://icons.bitwarden.net/a.b%2F..%2F..%2Fx%3Fy/icon.png',
    );
  });

  it.each([
    ['https://www.GitHub.com/login', 'https://www.github.com/login', 'github.com'],
    ['example.com:8443/path?q=1', 'https://example.com:8443/path?q=1', 'example.com'],
    ['localhost:3000', 'https://localhost:3000/', 'localhost'],
    ['mailto:me@example.com', 'mailto:me@example.com', 'mailto:me@example.com'],
    ['tel:+123', 'tel:+123', 'tel:+123'],
    ['example.com', 'https://example.com/', 'example.com'],
    ['sub.example.com:notaport', 'https://sub.example.com:notaport', null],
    ['javascript:alert(1)', null, null],
    ['JavaScript://x', null, null],
    ['data:text/html,hi', null, null],
    ['vbscript:x', null, null],
    ['http://', null, null],
    ['   ', null, null],
  ])('normalizeItemUrl(%j)', (text, openUrl, displayText) => {
    const result = normalizeItemUrl(text);
    if (openUrl === null) {
      expect(result).toBeNull();
    } else if (displayText === null) {
      expect(result).toBeNull();
    } else {
      expect(result).toEqual({ openUrl, displayText });
    }
  });

  it.each([
    ['4', '2031', '4/31'],
    [' 12 ', ' 31 ', '12/31'],
    ['7', '9', '7/9'],
    ['', '2031', ''],
    ['4', undefined, ''],
  ])('formatCardExpiry(%j, %j) is %j', (month, year, expected) => {
    expect(formatCardExpiry(month, year)).toBe(expected);
  });

  it.each([
    [{ item_type: 'card', card_last4: '4242', card_exp_month: '4', card_exp_year: '2031' }, '•••• 4242 • 4/31'],
    [{ item_type: 'card', card_last4: '' }, '••••'],
    [{ item_type: 'login', urls: ['https://www.github.com'], username: 'octo' }, 'github.com • octo'],
    [{ item_type: 'login', urls: ['javascript:x'], username: 'octo' }, 'octo'],
    [{ item_type: 'login', urls: [], username: '' }, ''],
    [{ item_type: 'note' }, ''],
  ])('resultSubtitle(%j) is %j', (result, expected) => {
    expect(resultSubtitle(result)).toBe(expected);
  });

  it.each([
    ['123456', '123 456'],
    ['ABCDE', 'AB CDE'],
    ['12345678', '1234 5678'],
    [' 1234 ', '1234'],
  ])('splitTotpCode(%j) is %j', (code, expected) => {
    expect(splitTotpCode(code)).toBe(expected);
  });

  it.each([
    [5, 5150],
    [0.2, 500],
    [0, 500],
    [-3, 500],
    ['x', 500],
  ])('a code with %j seconds left is fetched again after %i ms', (seconds, delay) => {
    expect(totpRefreshDelay(seconds)).toBe(delay);
  });

  it.each([
    [0, '\u{1F50D}'],
    [1, '1 item found'],
    [20, '20 items found'],
  ])('count %i reads %j', (count, text) => {
    expect(resultCountText(count, '\u{1F50D}')).toBe(text);
  });
});

describe('window height', () => {
  const base = { paddingTop: 32, paddingBottom: 32 };
  it.each([
    ['sign-in view', { view: 'auth', panelHeight: 300.2, searchText: '' }, 400],
    ['sign-in view, tall', { view: 'auth', panelHeight: 900, searchText: '' }, 520],
    ['empty search view', { view: 'search', panelHeight: 10, searchText: '  ' }, 109],
    ['empty search view, no padding', { view: 'search', panelHeight: 10, searchText: '', paddingTop: 0, paddingBottom: 0 }, 90],
    ['search view with text', { view: 'search', panelHeight: 10, searchText: 'ab' }, 124],
    ['search view, tall', { view: 'search', panelHeight: 700, searchText: 'abc' }, 520],
    ['search view, rows', { view: 'search', panelHeight: 250, searchText: 'abc' }, 349],
    ['no view', { view: null, panelHeight: 250, searchText: '' }, 124],
    ['no panel, sign-in view', { view: 'auth', panelHeight: null, searchText: '' }, 520],
    ['no panel, empty search', { view: 'search', panelHeight: null, searchText: '' }, 90],
    ['opaque window, empty search', { view: 'search', panelHeight: 78.4, searchText: '', paddingTop: 0, paddingBottom: 0, opaque: true }, 79],
    ['opaque window, rows', { view: 'search', panelHeight: 400, searchText: 'abc', paddingTop: 0, paddingBottom: 0, opaque: true }, 400],
    ['opaque window, tall', { view: 'auth', panelHeight: 900, searchText: '', paddingTop: 0, paddingBottom: 0, opaque: true }, 520],
  ])('%s', (_name, layout, expected) => {
    expect(targetWindowHeight({ ...base, ...layout })).toBe(expected);
  });

  it('eases out and ends exactly on the target', () => {
    expect(animatedHeight(100, 200, 0)).toEqual({ height: 100, done: false });
    expect(animatedHeight(100, 200, 80).height).toBeCloseTo(187.5);
    expect(animatedHeight(100, 200, 160)).toEqual({ height: 200, done: true });
    expect(animatedHeight(100, 200, 999)).toEqual({ height: 200, done: true });
  });
});
