import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSettingsPage } from '../src/settings/settings-page.js';
import { FakeShell, deferred, loadPageBody, useFakeClock } from './support/fake-shell.js';

const TWO_MODIFIERS = 'Hotkey must include at least two modifier keys and one non-modifier key.';
const SNAPSHOT = {
  signedIn: true,
  userEmail: 'me@example.com',
  serverUrl: 'https://vault.bitwarden.eu',
  lastSyncUnix: 1771200000,
  sessionTtlMin: 480,
  hotkey: 'Alt+Shift+P',
};

const $ = (id) => document.getElementById(id);
const record = () => $('hotkey-record-button');
const errorText = () => $('settings-error').querySelector('.inline-notice__message').textContent;
const errorShown = () => !$('settings-error').classList.contains('is-hidden');
const flush = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

function press(init) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  record().dispatchEvent(event);
  return event;
}

function change(element, value) {
  if (element.type === 'checkbox') element.checked = value;
  else element.value = value;
  element.dispatchEvent(new Event('change'));
}

let pages = [];

function makeShell({ snapshot = SNAPSHOT, flags = { debug: false } } = {}) {
  const shell = new FakeShell();
  shell.on('settings_get_snapshot', snapshot).on('app_get_flags', flags);
  shell.on('autostart:is_enabled', false);
  // The recording workflow as the core answers it.
  shell.on('settings_hotkey_workflow', ({ action }) => {
    if (action.kind === 'startRecording') return { recording: true, sessionId: action.sessionId, hotkey: null };
    if (action.kind === 'commitRecording') return { recording: false, sessionId: null, hotkey: action.shortcut };
    return { recording: false, sessionId: null, hotkey: 'Alt+Shift+P' };
  });
  return shell;
}

async function startPage(shell) {
  const page = createSettingsPage(shell.services, window);
  pages.push(page);
  await page.start();
  await flush();
  return page;
}

beforeEach(() => {
  useFakeClock();
  localStorage.clear();
  loadPageBody('settings.html');
});

afterEach(() => {
  pages.forEach((page) => page.dispose());
  pages = [];
  vi.useRealTimers();
});

describe('start-up', () => {
  it('shows the account, its region, the last sync, the timeout and the hotkey', async () => {
    await startPage(makeShell());
    expect($('account-label').textContent).toBe('Account (me@example.com) [EU]');
    expect($('last-sync-value').textContent).toBe(new Date(1771200000000).toLocaleString());
    expect($('logout-button').textContent).toBe('Sign Out');
    expect($('sync-button').getAttribute('aria-disabled')).toBe('false');
    expect($('timeout-select').value).toBe('480');
    expect($('timeout-select').dataset.current).toBe('480');
    expect(record().textContent).toBe('⌥⇧P');
    expect(record().title).toBe('Click to record');
    expect($('environment-value').textContent).toBe('0.4.1');
    expect($('environment-value').getAttribute('href')).toBe('https://brisko.app/changelog');
    expect($('environment-row').classList.contains('is-hidden')).toBe(false);
  });

  it('shows the signed-out card when the first snapshot fails', async () => {
    const shell = makeShell();
    shell.rejecting('settings_get_snapshot', 'no state');
    shell.rejecting('app_get_flags', 'no flags');
    await startPage(shell);
    expect($('account-label').textContent).toBe('Account (Not signed in)');
    expect($('last-sync-value').textContent).toBe('Not signed in');
    expect($('logout-button').textContent).toBe('Sign In');
    expect($('sync-button').classList.contains('is-disabled')).toBe(true);
    expect($('sync-button').tabIndex).toBe(-1);
    expect($('timeout-select').value).toBe('1440');
    expect(record().textContent).toBe('Record');
    expect($('environment-value').textContent).toBe('0.4.1');
  });

  it.each([
    [false, '1440', 4],
    [true, '2', 5],
  ])('a stored 2-minute timeout with debug %s shows %s', async (debug, shownValue, optionCount) => {
    await startPage(makeShell({ snapshot: { ...SNAPSHOT, sessionTtlMin: 2 }, flags: { debug, proFeatures: true } }));
    const select = $('timeout-select');
    expect(select.value).toBe(shownValue);
    expect(select.options).toHaveLength(optionCount);
    if (debug) {
      expect(select.options[4].textContent).toBe('2 mins (debug)');
      expect($('environment-value').textContent).toBe('0.4.1 (DEV | DEBUG | PRO_FEATURES)');
    }
  });

  it('sets the launch-at-login switch from the service', async () => {
    const shell = makeShell();
    shell.on('autostart:is_enabled', true);
    await startPage(shell);
    expect($('launch-at-login').checked).toBe(true);
    expect($('launch-at-login').disabled).toBe(false);
  });
});

describe('hotkey recording', () => {
  it('records Ctrl+Alt+K and shows ⌃⌥K', async () => {
    const shell = makeShell();
    await startPage(shell);
    record().click();
    expect(record().textContent).toBe('Press keys...');
    expect(record().hasAttribute('title')).toBe(false);
    await flush();
    expect(record().getAttribute('aria-label')).toBe('Press keys... (recording hotkey)');
    const sessionId = shell.commands('settings_hotkey_workflow')[0].args.action.sessionId;
    expect(sessionId).toMatch(/^[0-9a-f-]{32,36}$/);
    const event = press({ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true });
    expect(event.defaultPrevented).toBe(true);
    await flush();
    expect(shell.commands('settings_hotkey_workflow')[1].args.action).toEqual({
      kind: 'commitRecording',
      sessionId,
      shortcut: 'Control+Alt+K',
    });
    expect(record().textContent).toBe('⌃⌥K');
    expect(record().getAttribute('aria-label')).toBe('⌃⌥K (record hotkey)');
  });

  it('keeps recording after a chord with one modifier or a lone modifier', async () => {
    const shell = makeShell();
    const page = await startPage(shell);
    record().click();
    await flush();
    press({ code: 'ControlLeft', key: 'Control', ctrlKey: true });
    expect(errorText()).toBe(TWO_MODIFIERS);
    press({ code: 'KeyK', key: 'k', ctrlKey: true });
    expect(page.state.isRecording).toBe(true);
    press({ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true });
    await flush();
    expect(errorShown()).toBe(false);
    expect(page.state.isRecording).toBe(false);
  });

  it('never commits an auto-repeated key twice', async () => {
    const shell = makeShell();
    await startPage(shell);
    record().click();
    await flush();
    press({ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true, repeat: true });
    await flush();
    expect(shell.commands('settings_hotkey_workflow')).toHaveLength(1);
    press({ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true });
    press({ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true, repeat: true });
    await flush();
    expect(shell.commands('settings_hotkey_workflow')).toHaveLength(2);
  });

  it('swallows keys while a request is in flight', async () => {
    const shell = makeShell();
    const started = deferred();
    shell.on('settings_hotkey_workflow', () => started.promise);
    await startPage(shell);
    record().click();
    expect(press({ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true }).defaultPrevented).toBe(true);
    expect(shell.commands('settings_hotkey_workflow')).toHaveLength(1);
    started.resolve({ recording: true, sessionId: 'abc', hotkey: null });
    await flush();
  });

  it('cancels on Escape and shows the hotkey in force again', async () => {
    const shell = makeShell();
    await startPage(shell);
    record().click();
    await flush();
    press({ code: 'Escape', key: 'Escape' });
    await flush();
    const actions = shell.commands('settings_hotkey_workflow').map((c) => c.args.action.kind);
    expect(actions).toEqual(['startRecording', 'cancelRecording']);
    expect(record().textContent).toBe('⌥⇧P');
  });

  it('re-reads the snapshot after a refused commit', async () => {
    const shell = makeShell();
    await startPage(shell);
    record().click();
    await flush();
    shell.on('settings_hotkey_workflow', () => Promise.reject('Hotkey is taken by another program'));
    shell.on('settings_get_snapshot', { ...SNAPSHOT, hotkey: 'Control+Alt+B' });
    press({ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true });
    await flush();
    expect(errorText()).toBe('Hotkey is taken by another program');
    expect(record().textContent).toBe('⌃⌥B');
    expect(record().disabled).toBe(false);
  });

  it('returns to idle with a message when the start is refused', async () => {
    const shell = makeShell();
    shell.rejecting('settings_hotkey_workflow', { kind: 'x', message: '' });
    const page = await startPage(shell);
    record().click();
    await flush();
    expect(page.state.isRecording).toBe(false);
    expect(page.state.recordingSessionId).toBeNull();
    expect(errorText()).toBe('Unable to save this hotkey. Try a different key combination.');
  });

  it('cancels silently when the page turns hidden', async () => {
    const shell = makeShell();
    await startPage(shell);
    record().click();
    await flush();
    shell.on('settings_hotkey_workflow', () => Promise.reject('gone'));
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    await flush();
    expect(shell.commands('settings_hotkey_workflow').at(-1).args.action.kind).toBe('cancelRecording');
    expect(errorShown()).toBe(false);
  });

  it('resets to the default, cancelling a recording first', async () => {
    const shell = makeShell();
    shell.on('settings_reset_hotkey', { recording: false, sessionId: null, hotkey: 'Alt+Shift+P' });
    await startPage(shell);
    record().click();
    await flush();
    $('hotkey-reset-button').click();
    await flush();
    const names = shell.calls.map((c) => c.args?.action?.kind ?? c.cmd);
    expect(names.slice(-2)).toEqual(['cancelRecording', 'settings_reset_hotkey']);
    expect(record().textContent).toBe('⌥⇧P');
  });
});

describe('account, sync and timeout', () => {
  it('signs out through the core once the busy link is on screen, and hides the window', async () => {
    const shell = makeShell();
    await startPage(shell);
    $('logout-button').click();
    await flush(20);
    expect($('logout-button').dataset.busy).toBe('true');
    expect(shell.commands('bw_logout')).toHaveLength(0);
    await flush(20);
    expect(shell.commands('bw_logout')).toHaveLength(1);
    expect(shell.ops('hide')).toHaveLength(1);
    expect($('logout-button').dataset.busy).toBeUndefined();
  });

  it('signs in by showing the overlay', async () => {
    const shell = makeShell({ snapshot: { ...SNAPSHOT, signedIn: false } });
    await startPage(shell);
    $('logout-button').click();
    await flush();
    expect(shell.commands('show_main')).toHaveLength(1);
    expect(shell.ops('hide')).toHaveLength(1);
  });

  it('updates the last sync after a sync, and turns signed out on an auth error', async () => {
    const shell = makeShell();
    const refresh = deferred();
    shell.on('vault_refresh', () => refresh.promise);
    await startPage(shell);
    $('sync-button').click();
    expect($('sync-button').textContent).toBe('Syncing ...');
    $('sync-button').click();
    refresh.resolve({ last_sync_unix: 0 });
    await flush();
    expect(shell.commands('vault_refresh')).toHaveLength(1);
    expect($('last-sync-value').textContent).toBe('Not synced yet');
    expect($('sync-button').textContent).toBe('Sync');

    shell.rejecting('vault_refresh', { kind: 'locked', message: 'Vault is locked.' });
    $('sync-button').click();
    await flush();
    expect($('account-label').textContent).toBe('Account (Not signed in)');
    expect($('sync-button').getAttribute('aria-disabled')).toBe('true');
  });

  it.each([
    ['as a system notification', (shell) => shell.on('notify_system_error', null), false],
    ['inline when notifications fail', (shell) => shell.rejecting('notify_system_error', 'none'), true],
  ])('reports a sync that used stale data %s and keeps the last sync time', async (_how, notifications, inline) => {
    const shell = makeShell();
    notifications(shell);
    shell.on('vault_refresh', { stale_data_used: true, sync_warning: 'x', last_sync_unix: 1771300000 });
    await startPage(shell);
    const before = $('last-sync-value').textContent;
    $('sync-button').click();
    await flush();
    expect($('last-sync-value').textContent).toBe(before);
    expect(shell.commands('notify_system_error').map((c) => c.args)).toEqual([
      { message: 'Sync failed. Continuing with available vault data.' },
    ]);
    expect(errorShown()).toBe(inline);
    if (inline) expect(errorText()).toBe('Sync failed. Continuing with available vault data.');
    expect($('sync-button').textContent).toBe('Sync');
  });

  const signedOut = { ...SNAPSHOT, signedIn: false, userEmail: null, serverUrl: null, lastSyncUnix: null };
  it.each([
    ['shown again after a sign-in elsewhere', signedOut, SNAPSHOT, 'show', 'Account (me@example.com) [EU]', 'Sign Out'],
    ['shown again after a sign-out elsewhere', SNAPSHOT, signedOut, 'show', 'Account (Not signed in)', 'Sign In'],
    ['focused again after a sign-in elsewhere', signedOut, SNAPSHOT, 'focus', 'Account (me@example.com) [EU]', 'Sign Out'],
    ['told of a sign-out', SNAPSHOT, signedOut, 'bw-logged-out', 'Account (Not signed in)', 'Sign In'],
  ])('reads the account anew when %s', async (_when, first, later, trigger, account, action) => {
    const shell = makeShell({ snapshot: first });
    await startPage(shell);
    shell.on('settings_get_snapshot', later);
    if (trigger === 'show') {
      vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
      document.dispatchEvent(new Event('visibilitychange'));
      vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
      document.dispatchEvent(new Event('visibilitychange'));
    } else if (trigger === 'focus') {
      window.dispatchEvent(new FocusEvent('focus'));
    } else {
      shell.fire(trigger);
    }
    await flush();
    expect($('account-label').textContent).toBe(account);
    expect($('logout-button').textContent).toBe(action);
  });

  it('saves an offered timeout and puts the previous one back on failure', async () => {
    const shell = makeShell();
    shell.on('settings_set_session_ttl_min', null);
    await startPage(shell);
    const select = $('timeout-select');
    change(select, '240');
    await flush();
    expect(shell.commands('settings_set_session_ttl_min')[0].args).toEqual({ minutes: 240 });
    expect(select.dataset.current).toBe('240');
    shell.rejecting('settings_set_session_ttl_min', '');
    change(select, '10080');
    await flush();
    expect(select.value).toBe('240');
    expect(errorText()).toBe('Unable to save timeout. Please try again.');
    expect(select.disabled).toBe(false);
  });

  it('flips the launch-at-login switch back when the change fails', async () => {
    const shell = makeShell();
    shell.rejecting('autostart:enable', 'read-only folder');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await startPage(shell);
    change($('launch-at-login'), true);
    await flush();
    expect($('launch-at-login').checked).toBe(false);
    expect(errors).toHaveBeenCalledWith('Failed to update launch-at-login setting', 'read-only folder');
  });

  it('opens the product links outside the program', async () => {
    const shell = makeShell();
    await startPage(shell);
    $('environment-value').click();
    document.querySelector('.settings-cta').click();
    $('terms-button').click();
    await flush();
    expect(shell.opened).toEqual(['https://brisko.app/changelog', 'https://brisko.app']);
    expect(shell.commands('open_terms')).toHaveLength(1);
  });
});

describe('theme', () => {
  it('stores, applies and announces a chosen theme', async () => {
    const posted = [];
    window.BroadcastChannel = class {
      addEventListener() {}
      postMessage(message) {
        posted.push(message);
      }
      close() {}
    };
    const shell = makeShell();
    await startPage(shell);
    change($('appearance-select'), 'dark');
    expect(localStorage.getItem('brisko.theme')).toBe('dark');
    expect(document.body.dataset.theme).toBe('dark');
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(shell.emitted).toEqual([['theme-changed', { theme: 'dark' }]]);
    expect(posted).toEqual([{ theme: 'dark' }]);
    delete window.BroadcastChannel;
  });

  it('follows a change made by another page', async () => {
    localStorage.setItem('brisko.theme', 'light');
    await startPage(makeShell());
    expect($('appearance-select').value).toBe('light');
    window.dispatchEvent(new StorageEvent('storage', { key: 'brisko.theme', newValue: 'purple' }));
    expect($('appearance-select').value).toBe('system');
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
  });
});
