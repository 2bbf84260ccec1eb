import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createOverlayPage } from '../src/overlay/overlay-page.js';
import { FakeShell, deferred, loadPageBody, useFakeClock } from './support/fake-shell.js';

const BW_MISSING = 'Bitwarden CLI (bw) not found. Install it and relaunch.';
const SYNC_FALLBACK = 'Sync failed. Continuing with available vault data.';
const INVALID = 'Invalid credentials. Check your Client ID/Secret or master password.';

const GITHUB = {
  id: 'bitwarden::me@example.com::https://vault::1',
  name: 'GitHub',
  item_type: 'login',
  urls: ['https://github.com/login'],
  username: ' octo ',
};
const VISA = {
  id: 'bitwarden::me@example.com::https://vault::2',
  name: 'Visa card',
  item_type: 'card',
  urls: [],
  username: null,
  card_brand: 'Visa',
  card_last4: '4242',
  card_exp_month: '4',
  card_exp_year: '2031',
};
const NOTE = { id: 'bitwarden::me::s::3', name: 'notes.example', item_type: 'note', urls: [], username: '' };
const PLAIN = { id: 'bitwarden::me::s::4', name: 'Bank', item_type: 'login', urls: [], username: '' };

const $ = (id) => document.getElementById(id);
const shown = (id) => !$(id).classList.contains('is-hidden');
const notice = () => $('status-banner');
const noticeText = () => notice().querySelector('.inline-notice__message').textContent;
const noticeShown = () => !notice().classList.contains('is-hidden');
const listText = () => $('results-list').textContent;
const rows = () => [...document.querySelectorAll('#results-list .result-item')];

function press(key, modifiers = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers });
  window.dispatchEvent(event);
  return event;
}

function type(text) {
  const input = $('search-input');
  input.value = text;
  input.dispatchEvent(new Event('input'));
}

function submit(id) {
  $(id).dispatchEvent(new Event('submit', { cancelable: true }));
}

const flush = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

function makeShell({ accepted = true, status = 'locked', debug = false } = {}) {
  const shell = new FakeShell();
  shell
    .on('terms_is_accepted', accepted)
    .on('app_get_flags', { debug, proFeatures: false, experimental: false })
    .on('bw_status', { status })
    .on('vault_refresh', { stale_data_used: false, sync_warning: null, last_sync_unix: 100 })
    .on('vault_search', [])
    .on('vault_totp_codes', []);
  return shell;
}

let pages = [];

async function startPage(shell) {
  const page = createOverlayPage(shell.services, window);
  pages.push(page);
  await page.start();
  await flush();
  return page;
}

// The search view with a loaded cache and `results` listed for the query "git".
async function searching(results, options = {}) {
  const shell = makeShell({ status: 'unlocked', ...options });
  shell.on('vault_search', results);
  const page = await startPage(shell);
  type('git');
  await flush(140);
  return { shell, page };
}

beforeEach(() => {
  useFakeClock();
  localStorage.clear();
  loadPageBody('index.html');
});

afterEach(() => {
  pages.forEach((page) => page.dispose());
  pages = [];
  vi.useRealTimers();
  delete window.matchMedia;
});

describe('start-up and routing by status', () => {
  it.each([
    ['locked', 'unlock-form', 'unlock-password'],
    ['unauthenticated', 'login-form', 'login-client-id'],
    ['loggedout', 'login-form', 'login-client-id'],
  ])('status %s shows the %s', async (status, form, focused) => {
    const shell = makeShell({ status });
    await startPage(shell);
    expect(shown('auth-view')).toBe(true);
    expect(shown('results-view')).toBe(false);
    expect(shown(form)).toBe(true);
    expect(shown(form === 'login-form' ? 'unlock-form' : 'login-form')).toBe(false);
    expect(document.activeElement).toBe($(focused));
    expect(shell.commands('terms_is_accepted')[0].args).toEqual({ version: '2026-02-16' });
  });

  it('treats "Unlocked" in any case as the search view and loads the cache', async () => {
    const shell = makeShell({ status: 'UnLocked' });
    await startPage(shell);
    expect(shown('results-view')).toBe(true);
    expect(shown('auth-view')).toBe(false);
    expect(shell.commands('vault_refresh')).toHaveLength(1);
    expect($('search-input').disabled).toBe(false);
    expect(document.activeElement).toBe($('search-input'));
  });

  it('sends an unknown status to the login form with an info notice', async () => {
    await startPage(makeShell({ status: 'unknown' }));
    expect(shown('login-form')).toBe(true);
    expect(noticeText()).toBe('Bitwarden status is unknown. Try logging in.');
    expect(notice().getAttribute('role')).toBe('status');
  });

  it.each([
    [{ kind: 'missing', message: 'bw was not found' }, BW_MISSING],
    [{ kind: 'failed', message: 'bw exited with 2' }, 'bw exited with 2'],
    [{ kind: 'failed' }, 'Failed to check Bitwarden status.'],
  ])('a bw_status rejection %o shows the login form and %j', async (rejection, text) => {
    const shell = makeShell();
    shell.rejecting('bw_status', rejection);
    await startPage(shell);
    expect(shown('login-form')).toBe(true);
    expect(noticeText()).toBe(text);
    expect(notice().classList.contains('is-error')).toBe(true);
  });

  it('with the debug flag marks the title and the count', async () => {
    await startPage(makeShell({ debug: true }));
    expect($('auth-title').textContent).toBe('Connect Bitwarden [DEV]');
    expect($('search-meta').textContent).toBe('[DEV]');
  });

  it('keeps the normal title when the flags are refused', async () => {
    const shell = makeShell();
    shell.rejecting('app_get_flags', 'no');
    await startPage(shell);
    expect($('auth-title').textContent).toBe('Connect Bitwarden');
    expect($('search-meta').textContent).toBe('\u{1F50D}');
  });
});

describe('drag regions', () => {
  it('leave the drag to the shell: a press on one starts none of its own', async () => {
    const shell = makeShell();
    await startPage(shell);
    shell.windowOps = [];
    for (const region of document.querySelectorAll('[data-brisko-drag-region]')) {
      region.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
    }
    expect(document.querySelectorAll('[data-brisko-drag-region]').length).toBeGreaterThan(0);
    expect(shell.windowOps).toEqual([]);
  });
});

describe('terms gate', () => {
  it('asks for the terms window once and hides, until the terms state changes', async () => {
    const shell = makeShell({ accepted: false });
    await startPage(shell);
    expect(shell.commands('open_terms')).toHaveLength(1);
    expect(shell.ops('hide')).toHaveLength(1);
    expect(shell.commands('bw_status')).toHaveLength(0);

    $('login-client-id').value = 'id';
    $('login-client-secret').value = 'secret';
    submit('login-form');
    submit('unlock-form');
    press('Enter');
    await flush(200);
    expect(shell.commands('open_terms')).toHaveLength(1);
    expect(shell.commands('bw_login_apikey')).toHaveLength(0);

    shell.fire('terms-cleared');
    submit('login-form');
    await flush();
    expect(shell.commands('open_terms')).toHaveLength(2);
  });

  it('reports a failed terms window in the shown and focused overlay', async () => {
    const shell = makeShell({ accepted: false });
    shell.rejecting('open_terms', '(node:1) warn\nterms window could not be built');
    await startPage(shell);
    expect(shell.windowOps.slice(-2)).toEqual([['show'], ['setFocus']]);
    expect(noticeText()).toBe('terms window could not be built');
    expect(notice().classList.contains('is-error')).toBe(true);
  });

  it('falls back to its own text when the failure says nothing', async () => {
    const shell = makeShell({ accepted: false });
    shell.rejecting('open_terms', '');
    await startPage(shell);
    expect(noticeText()).toBe('Failed to open Terms & License screen.');
  });

  it('on "terms-accepted" shows the overlay, checks the status and the acceptance again', async () => {
    const shell = makeShell({ accepted: false, status: 'locked' });
    await startPage(shell);
    shell.on('terms_is_accepted', true);
    shell.windowOps = [];
    shell.fire('terms-accepted');
    await flush();
    expect(shell.windowOps.slice(0, 2)).toEqual([['show'], ['setFocus']]);
    expect(shell.commands('bw_status')).toHaveLength(1);
    expect(shell.commands('terms_is_accepted')).toHaveLength(2);
    expect(shown('unlock-form')).toBe(true);
  });

  it('asks for the terms again when the re-check after "terms-accepted" fails', async () => {
    const shell = makeShell({ accepted: false });
    await startPage(shell);
    shell.fire('terms-accepted');
    await flush();
    expect(shell.commands('open_terms')).toHaveLength(2);
  });
});

describe('sign-in with an API key', () => {
  it('requires both texts and sends nothing without them', async () => {
    const shell = makeShell({ status: 'unauthenticated' });
    await startPage(shell);
    $('login-client-id').value = 'id';
    submit('login-form');
    await flush();
    expect(noticeText()).toBe('Client ID and Client Secret are required.');
    expect(shell.commands('bw_login_apikey')).toHaveLength(0);
  });

  it('sends the texts as typed, empties the secret and lands on the unlock form', async () => {
    const shell = makeShell({ status: 'unauthenticated' });
    shell.on('bw_login_apikey', () => {
      shell.on('bw_status', { status: 'locked' });
      return null;
    });
    await startPage(shell);
    $('login-client-id').value = '   ';
    $('login-client-secret').value = ' secret ';
    $('login-region').value = 'eu';
    submit('login-form');
    await flush(400);
    expect(shell.commands('bw_login_apikey')[0].args).toEqual({
      region: 'eu',
      clientId: '   ',
      clientSecret: ' secret ',
    });
    expect($('login-client-secret').value).toBe('');
    expect($('login-client-id').value).toBe('   ');
    expect(shown('unlock-form')).toBe(true);
    expect(document.activeElement).toBe($('unlock-password'));
  });

  it('keeps the Connect button busy for 300 ms even when refused at once', async () => {
    const shell = makeShell({ status: 'unauthenticated' });
    shell.rejecting('bw_login_apikey', { kind: 'failed', message: '(node:9) noise\n(node:9) more' });
    await startPage(shell);
    $('login-client-id').value = 'id';
    $('login-client-secret').value = 'secret';
    submit('login-form');
    await flush();
    const button = $('connect-button');
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe('Connecting...');
    expect(button.getAttribute('aria-busy')).toBe('true');
    await flush(240);
    expect(button.disabled).toBe(true);
    await flush(100);
    expect(button.disabled).toBe(false);
    expect(button.textContent).toBe('Connect');
    expect(button.getAttribute('aria-busy')).toBe('false');
    expect(noticeText()).toBe('Login failed.');
    expect($('login-client-secret').value).toBe('secret');
  });

  it('turns the key-type message into the invalid-credentials text', async () => {
    const shell = makeShell({ status: 'unauthenticated' });
    shell.rejecting('bw_login_apikey', {
      kind: 'failed',
      message: '(node:1) DeprecationWarning: punycode\nprovided key is not the expected type',
    });
    await startPage(shell);
    $('login-client-id').value = 'id';
    $('login-client-secret').value = 'secret';
    submit('login-form');
    await flush(400);
    expect(noticeText()).toBe(INVALID);
  });
});

describe('unlock and the first cache load', () => {
  it('requires a password', async () => {
    const shell = makeShell();
    await startPage(shell);
    submit('unlock-form');
    await flush();
    expect(noticeText()).toBe('Password is required to unlock.');
    expect(shell.commands('bw_unlock')).toHaveLength(0);
  });

  it('sends the unlock only once a second frame shows that the busy label was presented', async () => {
    const shell = makeShell();
    await startPage(shell);
    $('unlock-password').value = 'master';
    submit('unlock-form');
    await flush(20);
    expect($('unlock-button').textContent).toBe('Connecting...');
    expect($('unlock-button').disabled).toBe(true);
    expect(shell.commands('bw_unlock')).toHaveLength(0);
    await flush(20);
    expect(shell.commands('bw_unlock')).toHaveLength(1);
  });

  it('keeps the refused password selected in the focused field, for the next try to replace', async () => {
    const shell = makeShell();
    shell.rejecting('bw_unlock', {
      kind: 'failed',
      message: 'bw failed: Cryptography error, The decryption operation failed',
    });
    await startPage(shell);
    const field = $('unlock-password');
    field.value = 'not it';
    $('unlock-button').focus();
    submit('unlock-form');
    await flush(400);
    expect(noticeText()).toBe('bw failed: Cryptography error, The decryption operation failed');
    expect($('unlock-button').disabled).toBe(false);
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 'not it'.length]);
  });

  it('keeps the box open while the first refresh runs and searches what was typed meanwhile', async () => {
    const shell = makeShell();
    const refresh = deferred();
    shell.on('vault_refresh', () => refresh.promise).on('vault_search', [GITHUB]);
    await startPage(shell);
    $('unlock-password').value = 'master';
    submit('unlock-form');
    await flush(40);
    expect(shell.commands('bw_unlock')[0].args).toEqual({ password: 'master' });
    expect($('unlock-password').value).toBe('');
    expect(shown('results-view')).toBe(true);
    expect($('search-input').disabled).toBe(false);
    expect(document.activeElement).toBe($('search-input'));
    expect($('search-input').placeholder).toBe('Syncing vault...');
    expect($('unlock-button').disabled).toBe(true);
    type('git');
    expect(listText()).toBe('Preparing vault cache...');
    await flush(200);
    expect(shell.commands('vault_search')).toHaveLength(0);
    expect(shell.commands('vault_refresh')).toHaveLength(1);
    refresh.resolve({ stale_data_used: false, sync_warning: null });
    await flush(400);
    expect($('search-input').value).toBe('git');
    expect(shell.commands('vault_search').map((c) => c.args.query)).toEqual(['git']);
    expect(rows()).toHaveLength(1);
    expect($('search-input').placeholder).toBe('Start typing to search!');
    expect(document.activeElement).toBe($('search-input'));
    expect($('unlock-button').disabled).toBe(false);
    expect($('unlock-button').textContent).toBe('Unlock');
  });

  it.each([
    ['an expiry found on a read', (shell) => {
      shell.rejecting('vault_search', { kind: 'locked', message: 'Vault is locked or session expired' });
      type('gith');
      return flush(140);
    }],
    ['a sign-out', (shell) => {
      shell.fire('bw-logged-out');
      shell.on('bw_status', { status: 'locked' });
      return flush();
    }],
  ])('after %s the next unlock loads the cache before anything is searched', async (_name, dropCache) => {
    const { shell } = await searching([GITHUB]);
    await dropCache(shell);
    expect(shown('unlock-form')).toBe(true);
    const refresh = deferred();
    shell.on('vault_refresh', () => refresh.promise).on('vault_search', [GITHUB]);
    const searchesBefore = shell.commands('vault_search').length;
    $('unlock-password').value = 'master';
    submit('unlock-form');
    await flush(40);
    expect($('search-input').placeholder).toBe('Syncing vault...');
    type('git');
    await flush(200);
    expect(listText()).toBe('Preparing vault cache...');
    expect(shell.commands('vault_search')).toHaveLength(searchesBefore);
    refresh.resolve({});
    await flush(400);
    expect(shell.commands('vault_search')).toHaveLength(searchesBefore + 1);
    expect(rows().map((r) => r.dataset.id)).toEqual([GITHUB.id]);
  });

  it('routes a refresh lost to a locked vault to the unlock form and a system notification', async () => {
    const shell = makeShell();
    shell.rejecting('vault_refresh', { kind: 'locked', message: 'Vault is locked or session expired' });
    await startPage(shell);
    $('unlock-password').value = 'master';
    submit('unlock-form');
    await flush(400);
    expect(shown('unlock-form')).toBe(true);
    expect(noticeShown()).toBe(false);
    expect(shell.commands('notify_system_error')[0].args).toEqual({
      message: 'Vault is locked or session expired',
    });
    expect(shell.windowOps.slice(-2)).toEqual([['show'], ['setFocus']]);
    expect($('search-input').disabled).toBe(false);
  });

  it('keeps a routed refresh failure in sight on the form it routes to', async () => {
    const shell = makeShell({ status: 'unlocked' });
    shell.rejecting('vault_refresh', { kind: 'failed', message: 'You are not logged in.' });
    await startPage(shell);
    expect(shown('login-form')).toBe(true);
    expect(noticeShown()).toBe(true);
    expect(noticeText()).toBe('You are not logged in.');
  });

  it('shares one refresh between overlapping loads', async () => {
    const shell = makeShell();
    const refresh = deferred();
    shell.on('vault_refresh', () => refresh.promise);
    const page = await startPage(shell);
    shell.on('terms_is_accepted', true);
    const first = page.ensureVaultCache();
    const second = page.ensureVaultCache();
    expect(second).toBe(first);
    refresh.resolve({});
    await expect(first).resolves.toBe(true);
    expect(shell.commands('vault_refresh')).toHaveLength(1);
    page.ensureVaultCache();
    expect(shell.commands('vault_refresh')).toHaveLength(2);
  });

  it.each([
    ['stale data with a warning', { stale_data_used: true, sync_warning: 'sync failed' }, 1],
    ['stale data without a warning', { stale_data_used: true, sync_warning: '' }, 0],
    ['fresh data', { stale_data_used: false, sync_warning: 'x' }, 0],
  ])('%s: %o', async (_name, reply, count) => {
    const shell = makeShell({ status: 'unlocked' });
    shell.on('vault_refresh', reply);
    await startPage(shell);
    const sent = shell.commands('notify_system_error');
    expect(sent).toHaveLength(count);
    if (count) expect(sent[0].args).toEqual({ message: SYNC_FALLBACK });
    expect(noticeShown()).toBe(false);
  });

  it('shows the sync fallback in the page when the notification fails', async () => {
    const shell = makeShell({ status: 'unlocked' });
    shell.on('vault_refresh', { stale_data_used: true, sync_warning: 'x' });
    shell.rejecting('notify_system_error', 'no notification service');
    await startPage(shell);
    expect(noticeText()).toBe(SYNC_FALLBACK);
    expect(notice().classList.contains('is-error')).toBe(false);
    await flush(6000);
    expect(noticeShown()).toBe(false);
  });

  it.each([
    ['unauthenticated', 'login-form'],
    ['locked', 'unlock-form'],
  ])('after "bw-logged-out" with the vault %s shows the %s with an empty search', async (status, form) => {
    const { shell, page } = await searching([GITHUB]);
    shell.on('bw_status', { status });
    shell.fire('bw-logged-out');
    expect(shown('login-form')).toBe(true);
    expect($('search-input').value).toBe('');
    expect(rows()).toHaveLength(0);
    expect(page.state.vaultCacheReady).toBe(false);
    await flush();
    expect(shown(form)).toBe(true);
    expect(shell.commands('vault_refresh')).toHaveLength(1);
  });
});

describe('search', () => {
  it('sends one debounced search with the normalised text', async () => {
    const shell = makeShell({ status: 'unlocked' });
    await startPage(shell);
    type('g');
    type('gi');
    type('git');
    expect(listText()).toBe('Searching...');
    await flush(100);
    type('git  hub ');
    await flush(139);
    expect(shell.commands('vault_search')).toHaveLength(0);
    await flush(1);
    expect(shell.commands('vault_search').map((c) => c.args)).toEqual([{ query: 'git hub', limit: 20 }]);
  });

  it.each([
    [' ab', 0],
    ['a  b', 1],
  ])('%j searches %i times', async (text, count) => {
    const shell = makeShell({ status: 'unlocked' });
    await startPage(shell);
    type(text);
    await flush(200);
    expect(shell.commands('vault_search')).toHaveLength(count);
  });

  it('drops the reply of an older request', async () => {
    const shell = makeShell({ status: 'unlocked' });
    const slow = deferred();
    shell.on('vault_search', ({ query }) => (query === 'git' ? slow.promise : [VISA]));
    await startPage(shell);
    type('git');
    await flush(140);
    type('visa');
    await flush(140);
    slow.resolve([GITHUB]);
    await flush();
    expect(rows().map((r) => r.dataset.id)).toEqual([VISA.id]);
  });

  it('drops a reply when the text changed meanwhile', async () => {
    const shell = makeShell({ status: 'unlocked' });
    const reply = deferred();
    shell.on('vault_search', () => reply.promise);
    await startPage(shell);
    type('git');
    await flush(140);
    $('search-input').value = 'gitx';
    reply.resolve([GITHUB]);
    await flush();
    expect(rows()).toHaveLength(0);
  });

  it('says so when nothing is found', async () => {
    await searching([]);
    expect(listText()).toBe('No items found');
    expect($('search-meta').textContent).toBe('\u{1F50D}');
  });

  it.each([
    [1, '1 item found'],
    [20, '20 items found'],
  ])('counts %i results', async (count, text) => {
    const results = Array.from({ length: count }, (_, i) => ({ ...PLAIN, id: `id${i}` }));
    await searching(results);
    expect($('search-meta').textContent).toBe(text);
    expect(rows()).toHaveLength(count);
  });

  it('shows a failure text literally', async () => {
    const shell = makeShell({ status: 'unlocked' });
    shell.rejecting('vault_search', { kind: 'failed', message: '<img src=x onerror=alert(1)>' });
    await startPage(shell);
    type('git');
    await flush(140);
    const box = document.querySelector('.results-empty');
    expect(box.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(box.children).toHaveLength(0);
    expect(document.querySelector('#results-list img')).toBeNull();
  });

  it('turns a lost session into a system notification and clears the list', async () => {
    const { shell } = await searching([GITHUB]);
    shell.rejecting('vault_search', { kind: 'locked', message: 'Vault is locked or session expired' });
    type('gith');
    await flush(140);
    expect(rows()).toHaveLength(0);
    expect(shown('unlock-form')).toBe(true);
    expect(shell.commands('notify_system_error')).toHaveLength(1);
    expect(noticeShown()).toBe(false);
  });

  it('loads a missing cache first and searches when it is ready', async () => {
    const shell = makeShell({ status: 'unlocked' });
    shell.rejecting('vault_refresh', { kind: 'failed', message: 'network down' });
    await startPage(shell);
    expect(noticeText()).toBe('network down');
    shell.on('vault_refresh', {}).on('vault_search', [GITHUB]);
    type('git');
    expect(listText()).toBe('Preparing vault cache...');
    await flush(140);
    expect(shell.commands('vault_refresh')).toHaveLength(2);
    expect(shell.commands('vault_search').map((c) => c.args.query)).toEqual(['git']);
    expect(rows()).toHaveLength(1);
  });
});

// A reply counts only for the newest request: the cache's reload searches the box's text again,
// so the reply of the search from before the reload asks for the same text.
describe('search ordering', () => {
  it('the older of two searches of the same text, answered last, leaves the newer rows', async () => {
    const shell = makeShell({ status: 'unlocked' });
    const replies = [];
    shell.on('vault_search', () => {
      const reply = deferred();
      replies.push(reply);
      return reply.promise;
    });
    const page = await startPage(shell);
    type('git');
    await flush(140);
    await page.ensureVaultCache();
    await flush();
    expect(shell.commands('vault_search').map((c) => c.args.query)).toEqual(['git', 'git']);
    replies[1].resolve([VISA]);
    await flush();
    expect(rows().map((r) => r.dataset.id)).toEqual([VISA.id]);
    replies[0].resolve([GITHUB]);
    await flush();
    expect(rows().map((r) => r.dataset.id)).toEqual([VISA.id]);
  });
});

describe('result rows', () => {
  it('builds each part of a row from the result, as text', async () => {
    const evil = { ...PLAIN, id: 'x<1>', name: '<b>Bank</b>', username: '<i>u</i>' };
    await searching([GITHUB, VISA, evil]);
    const [login, card, third] = rows();
    expect(login.classList.contains('is-active')).toBe(true);
    expect(card.classList.contains('is-active')).toBe(false);
    expect(login.dataset.id).toBe(GITHUB.id);
    expect(login.querySelector('.favicon-initial').textContent).toBe('G');
    expect(login.querySelector('.favicon-img').getAttribute('src')).toBe(
      'https://icons.bitwarden.net/github.com/icon.png',
    );
    expect(login.querySelector('.result-title').textContent).toBe('GitHub');
    expect(login.querySelector('.result-type-icon').dataset.type).toBe('login');
    expect(login.querySelector('.result-subtitle-text').textContent).toBe('github.com \u2022  octo ');
    expect(card.querySelector('.favicon').classList.contains('card-brand')).toBe(true);
    expect(card.querySelector('.card-brand-svg').getAttribute('data-brand')).toBe('visa');
    expect(card.querySelector('.result-subtitle-totp').textContent).toBe('[CVV: ***]');
    expect(card.querySelector('.result-subtitle-text').textContent).toBe('\u2022\u2022\u2022\u2022 4242 \u2022 4/31');
    expect(third.querySelector('.result-title').textContent).toBe('<b>Bank</b>');
    expect(third.querySelector('.result-title').children).toHaveLength(0);
  });

  it('loads a site image by a dotted name and keeps the initial otherwise', async () => {
    await searching([NOTE, PLAIN]);
    const [note, plain] = rows();
    expect(note.querySelector('.favicon-img').getAttribute('src')).toBe(
      'https://icons.bitwarden.net/notes.example/icon.png',
    );
    expect(plain.querySelector('.favicon-img')).toBeNull();
  });

  it('removes a site image that fails and marks one that loads', async () => {
    await searching([GITHUB, NOTE]);
    const [first, second] = rows().map((row) => row.querySelector('.favicon-img'));
    first.dispatchEvent(new Event('load'));
    second.dispatchEvent(new Event('error'));
    expect(rows()[0].querySelector('.favicon').classList.contains('has-image')).toBe(true);
    expect(rows()[1].querySelector('.favicon-img')).toBeNull();
  });

  it('shows codes split in the middle and fetches them again after the earliest expiry', async () => {
    const shell = makeShell({ status: 'unlocked' });
    shell.on('vault_search', [GITHUB, VISA, NOTE]);
    shell.on('vault_totp_codes', [
      { itemId: GITHUB.id, code: '123456', periodSec: 30, expiresInSec: 5 },
      { itemId: NOTE.id, code: 'ABCDE', periodSec: 30, expiresInSec: 20 },
    ]);
    await startPage(shell);
    type('git');
    await flush(140);
    expect(shell.commands('vault_totp_codes')[0].args).toEqual({ itemIds: [GITHUB.id, NOTE.id] });
    const slots = rows().map((row) => row.querySelector('.result-subtitle-totp'));
    expect(slots.map((s) => s.textContent)).toEqual(['[123 456]', '[CVV: ***]', '[AB CDE]']);
    await flush(5149);
    expect(shell.commands('vault_totp_codes')).toHaveLength(1);
    await flush(1);
    expect(shell.commands('vault_totp_codes')).toHaveLength(2);
  });

  it('never fetches codes sooner than 500 ms apart', async () => {
    const shell = makeShell({ status: 'unlocked' });
    shell.on('vault_search', [GITHUB]);
    shell.on('vault_totp_codes', [{ itemId: GITHUB.id, code: '111111', expiresInSec: 0 }]);
    await startPage(shell);
    type('git');
    await flush(140);
    await flush(499);
    expect(shell.commands('vault_totp_codes')).toHaveLength(1);
    await flush(1);
    expect(shell.commands('vault_totp_codes')).toHaveLength(2);
  });

  it('hides the codes and stops after a failed fetch', async () => {
    const shell = makeShell({ status: 'unlocked' });
    shell.on('vault_search', [GITHUB, VISA]);
    shell.rejecting('vault_totp_codes', { kind: 'locked', message: 'x' });
    await startPage(shell);
    type('git');
    await flush(10000);
    expect(shell.commands('vault_totp_codes')).toHaveLength(1);
    const [login, card] = rows().map((row) => row.querySelector('.result-subtitle-totp'));
    expect(login.classList.contains('is-hidden')).toBe(true);
    expect(card.textContent).toBe('[CVV: ***]');
  });
});

describe('keys', () => {
  it('moves the selection round the list', async () => {
    await searching([GITHUB, VISA, NOTE]);
    expect(press('ArrowUp').defaultPrevented).toBe(true);
    expect(rows()[2].classList.contains('is-active')).toBe(true);
    press('ArrowDown');
    expect(rows()[0].classList.contains('is-active')).toBe(true);
  });

  it.each([
    ['a login', [GITHUB], 'vault_copy_password', 'pw-1'],
    ['a card', [VISA], 'vault_copy_card_number', '4242424242424242'],
  ])('Enter on %s copies the secret, empties the search and dismisses', async (_name, results, command, secret) => {
    const { shell } = await searching(results);
    shell.on(command, secret);
    expect(press('Enter').defaultPrevented).toBe(true);
    await flush();
    expect(shell.commands(command)[0].args).toEqual({ itemId: results[0].id });
    expect(shell.clipboard).toEqual([secret]);
    expect($('search-input').value).toBe('');
    expect(rows()).toHaveLength(0);
    expect(shell.commands('dismiss_overlay_for_copy')).toHaveLength(1);
  });

  it('a click on a row selects it and copies its secret', async () => {
    const { shell } = await searching([GITHUB, PLAIN]);
    shell.on('vault_copy_password', ({ itemId }) => `pw-of-${itemId}`);
    rows()[1].click();
    await flush();
    expect(shell.clipboard).toEqual([`pw-of-${PLAIN.id}`]);
  });

  it('reports a failed copy in the shown, focused overlay and keeps the search', async () => {
    const { shell } = await searching([GITHUB]);
    shell.rejecting('vault_copy_password', { kind: 'missing', message: 'Selected item has no password in cache' });
    press('Enter');
    await flush();
    expect(noticeText()).toBe('Selected item has no password in cache');
    expect(shell.windowOps.slice(-2)).toEqual([['show'], ['setFocus']]);
    expect($('search-input').value).toBe('git');
    expect(shell.clipboard).toEqual([]);
  });

  it('reports a clipboard failure with the fallback text', async () => {
    const { shell } = await searching([GITHUB]);
    shell.on('vault_copy_password', 'pw');
    shell.clipboardFailure = {};
    press('Enter');
    await flush();
    expect(noticeText()).toBe('Failed to copy password.');
    expect($('search-input').value).toBe('git');
    expect(shell.commands('dismiss_overlay_for_copy')).toHaveLength(0);
  });

  it('hides the window itself when the dismiss command fails', async () => {
    const { shell } = await searching([GITHUB]);
    shell.on('vault_copy_password', 'pw').rejecting('dismiss_overlay_for_copy', 'no');
    press('Enter');
    await flush();
    expect(shell.ops('hide')).toHaveLength(1);
  });

  it('copies the username with the chord, and leaves a text selection to the browser', async () => {
    const { shell } = await searching([GITHUB, PLAIN]);
    const input = $('search-input');
    input.focus();
    input.setSelectionRange(0, 2);
    expect(press('c', { ctrlKey: true }).defaultPrevented).toBe(false);
    await flush();
    expect(shell.clipboard).toEqual([]);
    input.setSelectionRange(3, 3);
    expect(press('c', { ctrlKey: true }).defaultPrevented).toBe(true);
    await flush();
    expect(shell.clipboard).toEqual(['octo']);
  });

  it('does nothing for a login without a username', async () => {
    const { shell } = await searching([PLAIN]);
    press('c', { ctrlKey: true });
    await flush();
    expect(shell.clipboard).toEqual([]);
    expect(shell.commands('dismiss_overlay_for_copy')).toHaveLength(0);
    expect($('search-input').value).toBe('git');
  });

  it('copies exactly the code on show with Ctrl+T', async () => {
    const shell = makeShell({ status: 'unlocked' });
    shell.on('vault_search', [GITHUB]);
    shell.on('vault_totp_codes', [{ itemId: GITHUB.id, code: '654321', expiresInSec: 20 }]);
    await startPage(shell);
    type('git');
    await flush(140);
    press('t', { ctrlKey: true });
    await flush();
    expect(shell.clipboard).toEqual(['654321']);
  });

  it.each([
    ['holder', 'c', 'vault_copy_card_holder', ' Ada L ', 'Ada L'],
    ['CVV', 't', 'vault_copy_card_cvv', '123', '123'],
  ])('copies the card %s, and nothing when it is missing', async (_name, key, command, reply, copied) => {
    const { shell } = await searching([VISA]);
    shell.on(command, null);
    press(key, { ctrlKey: true });
    await flush();
    expect(shell.clipboard).toEqual([]);
    shell.on(command, reply);
    press(key, { ctrlKey: true });
    await flush();
    expect(shell.clipboard).toEqual([copied]);
  });

  it.each([
    [{ ctrlKey: true, shiftKey: true }],
    [{ ctrlKey: true, altKey: true }],
    [{ ctrlKey: true, metaKey: true }],
  ])('ignores the chord with %o', async (modifiers) => {
    const { shell } = await searching([GITHUB]);
    expect(press('c', modifiers).defaultPrevented).toBe(false);
    await flush();
    expect(shell.clipboard).toEqual([]);
  });

  it('uses Cmd on a Mac and leaves Ctrl alone there', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh; Intel Mac OS X)');
    const { shell } = await searching([GITHUB]);
    expect(press('c', { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(press('c', { metaKey: true }).defaultPrevented).toBe(true);
    await flush();
    expect(shell.clipboard).toEqual(['octo']);
  });

  it('opens the item URL with Ctrl+O and keeps the overlay', async () => {
    const { shell } = await searching([{ ...GITHUB, urls: ['example.com:8443/path'] }]);
    press('o', { ctrlKey: true });
    await flush();
    expect(shell.opened).toEqual(['https://example.com:8443/path']);
    expect($('search-input').value).toBe('git');
  });

  it.each([
    ['Linux', { ctrlKey: true }, 0],
    ['Windows NT 10.0', { ctrlKey: true }, 1],
    ['Linux', { metaKey: true }, 1],
  ])('on %s "," with %o opens the settings %i times', async (platform, modifiers, count) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(`Mozilla/5.0 (${platform})`);
    const shell = makeShell();
    await startPage(shell);
    press(',', modifiers);
    expect(shell.commands('open_settings')).toHaveLength(count);
  });

  it('Escape empties the search and dismisses; a refused dismiss hides the window', async () => {
    const { shell } = await searching([GITHUB]);
    shell.rejecting('dismiss_overlay_main_only', 'no');
    expect(press('Escape').defaultPrevented).toBe(true);
    await flush();
    expect($('search-input').value).toBe('');
    expect(shell.commands('dismiss_overlay_main_only')).toHaveLength(1);
    expect(shell.ops('hide')).toHaveLength(1);
  });

  it('Alt+Shift+P toggles the overlay', async () => {
    const shell = makeShell();
    await startPage(shell);
    press('P', { altKey: true, shiftKey: true });
    expect(shell.commands('toggle_overlay')).toHaveLength(1);
  });
});

describe('keys and clicks act on the results of the text in the box', () => {
  const GITLAB = { ...GITHUB, id: 'bitwarden::me::s::5', name: 'GitLab', username: 'lab', urls: ['https://gitlab.com'] };
  const byQuery = { github: [GITHUB], gitlab: [GITLAB, GITHUB], visa: [VISA], nothing: [] };

  async function listed() {
    const shell = makeShell({ status: 'unlocked' });
    shell
      .on('vault_search', ({ query }) => byQuery[query] ?? [])
      .on('vault_copy_password', ({ itemId }) => `pw-of-${itemId}`)
      .on('vault_copy_card_number', ({ itemId }) => `number-of-${itemId}`)
      .on('vault_totp_codes', ({ itemIds }) => itemIds.map((itemId) => ({ itemId, code: `code-${itemId}`, expiresInSec: 20 })));
    await startPage(shell);
    type('github');
    await flush(140);
    expect(rows().map((r) => r.dataset.id)).toEqual([GITHUB.id]);
    return shell;
  }

  const enter = () => press('Enter');
  const chord = (key) => () => press(key, { ctrlKey: true });
  const clickList = () => $('results-list').click();

  it.each([
    ['Enter', 'gitlab', enter, [`pw-of-${GITLAB.id}`]],
    ['Enter on a card', 'visa', enter, [`number-of-${VISA.id}`]],
    ['Ctrl+C', 'gitlab', chord('c'), ['lab']],
    ['Ctrl+T', 'gitlab', chord('t'), [`code-${GITLAB.id}`]],
    ['a click', 'gitlab', clickList, [`pw-of-${GITLAB.id}`]],
    ['Enter with nothing found', 'nothing', enter, []],
  ])('%s pressed while "%s" is typed acts on its first row', async (_name, query, act, copied) => {
    for (const pending of ['in the debounce', 'waiting for the reply']) {
      const shell = await listed();
      const reply = deferred();
      shell.on('vault_search', ({ query: q }) => reply.promise.then(() => byQuery[q] ?? []));
      type(query);
      expect(rows()).toHaveLength(0);
      expect(listText()).toBe('Searching...');
      if (pending === 'waiting for the reply') await flush(140);
      act();
      await flush();
      expect(shell.clipboard, pending).toEqual([]);
      reply.resolve();
      await flush(140);
      expect(shell.clipboard, pending).toEqual(copied);
      expect(shell.commands('dismiss_overlay_for_copy'), pending).toHaveLength(copied.length);
      expect($('search-input').value, pending).toBe(copied.length ? '' : query);
      pages.pop().dispose();
      loadPageBody('index.html');
    }
  });

  it('Ctrl+O pressed while the text is searched opens the URL of its first row', async () => {
    const shell = await listed();
    type('gitlab');
    press('o', { ctrlKey: true });
    await flush(140);
    expect(shell.opened).toEqual(['https://gitlab.com/']);
  });

  it('waits for the cache and the search when the cache is still prepared', async () => {
    const shell = makeShell({ status: 'unlocked' });
    const refresh = deferred();
    shell
      .on('vault_refresh', () => refresh.promise)
      .on('vault_search', [GITHUB])
      .on('vault_copy_password', 'pw');
    const page = createOverlayPage(shell.services, window);
    pages.push(page);
    page.start();
    await flush();
    expect($('search-input').placeholder).toBe('Syncing vault...');
    type('git');
    press('Enter');
    await flush(400);
    expect(shell.clipboard).toEqual([]);
    refresh.resolve({});
    await flush();
    expect(shell.clipboard).toEqual(['pw']);
  });

  it('copies nothing when the cache cannot be loaded, and stays up', async () => {
    const shell = makeShell({ status: 'unlocked' });
    shell.rejecting('vault_refresh', { kind: 'failed', message: 'network down' }).on('vault_copy_password', 'pw');
    await startPage(shell);
    type('git');
    press('Enter');
    await flush(400);
    expect(shell.commands('vault_copy_password')).toHaveLength(0);
    expect(shell.commands('dismiss_overlay_for_copy')).toHaveLength(0);
    expect($('search-input').value).toBe('git');
  });

  it('leaves no row of an earlier text to move through', async () => {
    const shell = await listed();
    type('gitlab');
    expect(press('ArrowDown').defaultPrevented).toBe(false);
    expect(shell.clipboard).toEqual([]);
    await flush(140);
    press('ArrowDown');
    expect(rows()[1].classList.contains('is-active')).toBe(true);
    press('Enter');
    await flush();
    expect(shell.clipboard).toEqual([`pw-of-${GITHUB.id}`]);
  });

  it('the last of several keys pressed while waiting is the one that acts', async () => {
    const shell = await listed();
    type('gitlab');
    press('Enter');
    press('c', { ctrlKey: true });
    await flush(140);
    expect(shell.clipboard).toEqual(['lab']);
    expect(shell.commands('vault_copy_password')).toHaveLength(0);
  });
});

describe('late answers change nothing', () => {
  const endings = [
    ['emptied', () => type('')],
    ['reset by Escape', () => press('Escape')],
    ['hidden', (shell) => shell.fire('overlay-hidden')],
  ];
  const answers = [
    ['a reply', (answer) => answer.resolve([GITHUB])],
    ['a rejection', (answer) => answer.reject({ kind: 'failed', message: 'bw crashed' })],
  ];
  const cases = endings.flatMap(([ending, end]) => answers.map(([kind, settle]) => [kind, ending, end, settle]));

  it.each(cases)('%s that comes after the box was %s is dropped', async (_kind, _ending, end, settle) => {
    const shell = makeShell({ status: 'unlocked' });
    const answer = deferred();
    shell.on('vault_search', () => answer.promise);
    await startPage(shell);
    type('git');
    await flush(140);
    end(shell);
    settle(answer);
    await flush();
    expect($('results-list').children).toHaveLength(0);
    expect(shell.commands('vault_search')).toHaveLength(1);
  });
});

describe('the keyboard stays in the search box', () => {
  it('rows take neither Tab nor the pointer\'s focus, and a click copies the row', async () => {
    const { shell } = await searching([GITHUB, PLAIN]);
    shell.on('vault_copy_password', ({ itemId }) => `pw-of-${itemId}`);
    expect(rows().every((row) => row.tabIndex === -1)).toBe(true);
    const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    rows()[1].dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    rows()[1].click();
    await flush();
    expect(shell.clipboard).toEqual([`pw-of-${PLAIN.id}`]);
  });

  it.each([
    ['a failed copy', async (shell) => {
      shell.rejecting('vault_copy_password', { kind: 'missing', message: 'Selected item has no password in cache' });
      rows()[0].click();
      await flush();
    }],
    ['a dismissed notice', async () => {
      $('status-banner').querySelector('.inline-notice__dismiss').focus();
      $('status-banner').querySelector('.inline-notice__dismiss').click();
      await flush();
    }],
  ])('after %s the focus is back in the box', async (_name, act) => {
    const { shell } = await searching([GITHUB]);
    shell.on('vault_refresh', { stale_data_used: true, sync_warning: 'x' }).rejecting('notify_system_error', 'none');
    $('search-input').blur();
    await act(shell);
    expect(document.activeElement).toBe($('search-input'));
  });

  it('Enter copies the highlighted row wherever the focus is', async () => {
    const { shell } = await searching([GITHUB, PLAIN]);
    shell.on('vault_copy_password', ({ itemId }) => `pw-of-${itemId}`);
    press('ArrowDown');
    const dismiss = $('status-banner').querySelector('.inline-notice__dismiss');
    dismiss.focus();
    dismiss.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await flush();
    expect(shell.clipboard).toEqual([`pw-of-${PLAIN.id}`]);
  });
});

describe('focus loss', () => {
  it('hides the window and empties the search while searching', async () => {
    const { shell } = await searching([GITHUB]);
    shell.focusLost();
    expect(shell.ops('hide')).toHaveLength(1);
    expect($('search-input').value).toBe('');
  });

  it('leaves the sign-in view up', async () => {
    const shell = makeShell();
    await startPage(shell);
    shell.focusLost();
    expect(shell.ops('hide')).toHaveLength(0);
  });
});

describe('placeholder tips', () => {
  it('rotate while the empty box has the focus, wrap after the sixth, stop on typing', async () => {
    const shell = makeShell({ status: 'unlocked' });
    await startPage(shell);
    const input = $('search-input');
    expect(input.placeholder).toBe('Start typing to search!');
    const seen = [];
    for (let i = 0; i < 6; i += 1) {
      await flush(2600);
      seen.push(input.placeholder);
    }
    expect(seen).toEqual([
      'Tip: Press ENTER to copy selected password',
      'Tip: Ctrl + C copies username/email',
      'Tip: Ctrl + T copies TOTP instantly',
      'Tip: Ctrl + O opens URL',
      'Tip: Arrow Up/Down changes selection',
      'Start typing to search!',
    ]);
    type('g');
    expect(input.placeholder).toBe('Start typing to search!');
    await flush(2600);
    expect(input.placeholder).toBe('Start typing to search!');
  });

  it('stop while the overlay is hidden, with the focus still on the box, and go on once shown', async () => {
    const shell = makeShell({ status: 'unlocked' });
    await startPage(shell);
    const input = $('search-input');
    let visibility = 'visible';
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    await flush(2600);
    expect(input.placeholder).toBe('Tip: Press ENTER to copy selected password');
    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(document.activeElement).toBe(input);
    expect(input.placeholder).toBe('Start typing to search!');
    await flush(2600 * 3);
    expect(input.placeholder).toBe('Start typing to search!');
    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    await flush(2600);
    expect(input.placeholder).toBe('Tip: Press ENTER to copy selected password');
  });
});

describe('window height', () => {
  it('animates to the content height at the width read at start', async () => {
    const shell = makeShell({ status: 'locked' });
    shell.scale = 2;
    shell.size = { width: 1248, height: 554 };
    document.body.style.padding = '32px';
    document.querySelector('.shell').getBoundingClientRect = () => ({ height: 200.4 });
    await startPage(shell);
    await flush(400);
    const sizes = shell.resizes;
    expect(sizes.length).toBeGreaterThan(1);
    expect(sizes.every(([width]) => width === 624)).toBe(true);
    expect(sizes.at(-1)).toEqual([624, 300]);
    const heights = sizes.map(([, h]) => h);
    expect(heights).toEqual([...heights].sort((a, b) => a - b));
  });

  it('follows the panel whenever its height changes, as when a notice comes and goes', async () => {
    const observers = [];
    window.ResizeObserver = class {
      constructor(callback) {
        this.callback = callback;
        observers.push(this);
      }
      observe(target) {
        this.target = target;
      }
      disconnect() {}
    };
    try {
      const shell = makeShell({ status: 'locked' });
      shell.size = { width: 624, height: 299 };
      document.body.style.padding = '32px';
      let panel = 200;
      const shellElement = document.querySelector('.shell');
      shellElement.getBoundingClientRect = () => ({ height: panel });
      await startPage(shell);
      await flush(400);
      expect(shell.resizes).toHaveLength(0);
      const observer = observers.find((o) => o.target === shellElement);
      panel = 262;
      observer.callback([]);
      await flush(400);
      expect(shell.resizes.at(-1)).toEqual([624, 361]);
      panel = 200;
      observer.callback([]);
      await flush(400);
      expect(shell.resizes.at(-1)).toEqual([624, 299]);
    } finally {
      delete window.ResizeObserver;
    }
  });

  it('skips a change of less than one pixel', async () => {
    const shell = makeShell({ status: 'locked' });
    shell.size = { width: 624, height: 235.5 };
    document.querySelector('.shell').getBoundingClientRect = () => ({ height: 200 });
    await startPage(shell);
    await flush(400);
    expect(shell.resizes).toHaveLength(0);
  });
});

describe('theme', () => {
  class FakeChannel {
    static last = null;
    constructor(name) {
      this.name = name;
      this.listeners = [];
      FakeChannel.last = this;
    }
    addEventListener(_type, listener) {
      this.listeners.push(listener);
    }
    postMessage() {}
    deliver(data) {
      for (const listener of this.listeners) listener({ data });
    }
  }

  it('applies the stored theme at load and follows every source of change', async () => {
    const scheme = { listeners: [], addEventListener: (_t, l) => scheme.listeners.push(l) };
    window.matchMedia = () => scheme;
    window.BroadcastChannel = FakeChannel;
    localStorage.setItem('brisko.theme', 'dark');
    const shell = makeShell();
    await startPage(shell);
    const body = document.body;
    expect(body.dataset.theme).toBe('dark');
    expect(document.documentElement.style.colorScheme).toBe('dark');

    FakeChannel.last.deliver({ theme: 'light' });
    expect(body.dataset.theme).toBe('light');
    FakeChannel.last.deliver({ theme: 'blue' });
    expect(body.dataset.theme).toBe('light');

    shell.fire('theme-changed', { theme: 'dark' });
    expect(body.dataset.theme).toBe('dark');

    window.dispatchEvent(new StorageEvent('storage', { key: 'brisko.theme', newValue: null }));
    expect(body.hasAttribute('data-theme')).toBe(false);
    expect(document.documentElement.style.colorScheme).toBe('light dark');
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);

    document.documentElement.style.colorScheme = 'dark';
    scheme.listeners.forEach((listener) => listener());
    expect(document.documentElement.style.colorScheme).toBe('light dark');
    delete window.BroadcastChannel;
  });
});
