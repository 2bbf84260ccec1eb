// The settings page: launch at login, theme, hotkey recording, account, sync, session timeout,
// terms, version and the product links.
//
// `services` holds what the page reaches outside its document: invokeCommand(cmd, args),
// listen(event, handler), emit(event, payload), openUrl(url), getVersion(), launchAtLogin
// {enable, disable, isEnabled} and currentWindow (hide).
import {
  CHANGELOG_URL,
  DEFAULT_NOTICE_DURATION_MS,
  PRODUCT_SITE_URL,
  THEME_CHANGED_EVENT,
  THEME_STORAGE_KEY,
  afterPresentedFrame,
  applyThemeTo,
  createInlineNotice,
  isTheme,
  normalizeTheme,
  openThemeChannel,
  readStoredTheme,
  themeFromStorageEvent,
} from '../inline-notice.js';
import { formatHotkeyLabel, newRecordingSessionId, shortcutFromEvent } from './hotkey-text.js';
import {
  DEBUG_TIMEOUT_LABEL,
  DEBUG_TIMEOUT_MIN,
  DEFAULT_TIMEOUT_MIN,
  accountLabelOf,
  formatLastSync,
  hotkeyErrorText,
  isAllowedTimeout,
  isAuthError,
  timeoutErrorText,
  versionLinkText,
} from './settings-text.js';

export const TWO_MODIFIERS_TEXT = 'Hotkey must include at least two modifier keys and one non-modifier key.';
export const SESSION_ENDED_TEXT = 'Hotkey recording session ended.';
const RECORDING_LABEL = 'Press keys...';
const RECORD_TOOLTIP = 'Click to record';
const SYNCING_LABEL = 'Syncing ...';
export const SYNC_FAILED_TEXT = 'Sync failed. Continuing with available vault data.';
const LOGGED_OUT_EVENT = 'bw-logged-out';

function ignore() {}

export function createSettingsPage(services, win = window) {
  const doc = win.document;
  const { invokeCommand, listen, emit, openUrl, getVersion, launchAtLogin, currentWindow } = services;
  const byId = (id) => doc.getElementById(id);
  const el = {
    error: byId('settings-error'),
    launchAtLogin: byId('launch-at-login'),
    appearance: byId('appearance-select'),
    recordButton: byId('hotkey-record-button'),
    resetButton: byId('hotkey-reset-button'),
    accountLabel: byId('account-label'),
    authLink: byId('logout-button'),
    lastSync: byId('last-sync-value'),
    syncLink: byId('sync-button'),
    timeout: byId('timeout-select'),
    termsLink: byId('terms-button'),
    environmentRow: byId('environment-row'),
    versionLink: byId('environment-value'),
    siteLink: doc.querySelector('.settings-cta'),
  };
  const userAgent = String(win.navigator?.userAgent ?? '').toLowerCase();
  const state = {
    authAction: 'signin',
    currentHotkey: null,
    isRecording: false,
    recordingSessionId: null,
    hotkeyBusy: false,
    debugEnabled: false,
    isMac: userAgent.includes('mac'),
    isWindows: userAgent.includes('windows'),
  };
  let notice = null;
  const lifetime = new AbortController();
  const { signal } = lifetime;

  const showError = (text) => notice?.show(text, { variant: 'error' });
  const hideNotice = () => notice?.hide();
  const nonBlank = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);

  // ------------------------------------------------------------ theme

  function applyTheme(theme) {
    return applyThemeTo(doc, theme, { markRoot: true });
  }

  function loadStoredTheme() {
    const theme = readStoredTheme(win.localStorage);
    applyTheme(theme);
    el.appearance.value = theme;
  }

  function followTheme(theme) {
    applyTheme(theme);
    el.appearance.value = normalizeTheme(theme);
  }

  let themeChannel = null;

  function saveTheme(theme) {
    const value = normalizeTheme(theme);
    try {
      win.localStorage.setItem(THEME_STORAGE_KEY, value);
    } catch {
      // Storage refused: the theme still applies to the open pages.
    }
    applyTheme(value);
    Promise.resolve(emit(THEME_CHANGED_EVENT, { theme: value })).catch(ignore);
    themeChannel?.postMessage({ theme: value });
  }

  // ------------------------------------------------------------ account card

  function setSyncEnabled(enabled) {
    el.syncLink.classList.toggle('is-disabled', !enabled);
    el.syncLink.setAttribute('aria-disabled', enabled ? 'false' : 'true');
    el.syncLink.tabIndex = enabled ? 0 : -1;
  }

  function setAuthAction(action) {
    state.authAction = action;
    el.authLink.textContent = action === 'signout' ? 'Sign Out' : 'Sign In';
  }

  function showSignedOut() {
    el.accountLabel.textContent = 'Account (Not signed in)';
    el.lastSync.textContent = 'Not signed in';
    setAuthAction('signin');
    setSyncEnabled(false);
  }

  function showTimeout(minutes) {
    const value = isAllowedTimeout(minutes, state.debugEnabled) ? minutes : DEFAULT_TIMEOUT_MIN;
    el.timeout.value = String(value);
    el.timeout.dataset.current = String(value);
  }

  function applySettingsSnapshot(snapshot) {
    state.currentHotkey = nonBlank(snapshot?.hotkey);
    renderHotkeyButton();
    showTimeout(snapshot?.sessionTtlMin);
    if (snapshot?.signedIn !== true) {
      showSignedOut();
      return;
    }
    el.accountLabel.textContent = accountLabelOf(snapshot.userEmail, snapshot.serverUrl);
    el.lastSync.textContent = formatLastSync(snapshot.lastSyncUnix);
    setAuthAction('signout');
    setSyncEnabled(true);
  }

  async function reloadSnapshot() {
    try {
      applySettingsSnapshot(await invokeCommand('settings_get_snapshot'));
    } catch {
      // The page keeps what it shows.
    }
  }

  // ------------------------------------------------------------ flags and version

  function setDebugTimeoutOption(present) {
    const existing = [...el.timeout.options].find((o) => o.value === String(DEBUG_TIMEOUT_MIN));
    if (present && !existing) {
      const option = doc.createElement('option');
      option.value = String(DEBUG_TIMEOUT_MIN);
      option.textContent = DEBUG_TIMEOUT_LABEL;
      el.timeout.append(option);
    } else if (!present && existing) {
      existing.remove();
    }
  }

  async function readVersion() {
    try {
      return String((await getVersion()) ?? '').trim();
    } catch {
      return '';
    }
  }

  function prepareVersionLink() {
    el.versionLink.href = CHANGELOG_URL;
    el.versionLink.target = '_blank';
    el.versionLink.rel = 'noopener noreferrer nofollow';
  }

  async function loadFlags() {
    let flags;
    try {
      flags = await invokeCommand('app_get_flags');
    } catch {
      prepareVersionLink();
      const version = await readVersion();
      if (version) {
        el.versionLink.textContent = version;
        el.environmentRow.classList.remove('is-hidden');
      }
      return;
    }
    state.debugEnabled = flags?.debug === true;
    setDebugTimeoutOption(state.debugEnabled);
    await reloadSnapshot();
    prepareVersionLink();
    const version = await readVersion();
    el.versionLink.textContent = versionLinkText(version, {
      debug: state.debugEnabled,
      proFeatures: flags?.proFeatures === true,
      experimental: flags?.experimental === true,
    });
    el.environmentRow.classList.remove('is-hidden');
  }

  // ------------------------------------------------------------ launch at login

  async function readLaunchAtLogin() {
    el.launchAtLogin.disabled = true;
    try {
      el.launchAtLogin.checked = (await launchAtLogin.isEnabled()) === true;
    } catch (error) {
      console.error('Failed to read launch-at-login setting', error);
    } finally {
      el.launchAtLogin.disabled = false;
    }
  }

  async function onLaunchAtLoginChange() {
    const wanted = el.launchAtLogin.checked;
    el.launchAtLogin.disabled = true;
    try {
      await (wanted ? launchAtLogin.enable() : launchAtLogin.disable());
      el.launchAtLogin.checked = (await launchAtLogin.isEnabled()) === true;
    } catch (error) {
      console.error('Failed to update launch-at-login setting', error);
      el.launchAtLogin.checked = !wanted;
    } finally {
      el.launchAtLogin.disabled = false;
    }
  }

  // ------------------------------------------------------------ hotkey

  function renderHotkeyButton() {
    const button = el.recordButton;
    button.textContent = state.isRecording
      ? RECORDING_LABEL
      : formatHotkeyLabel(state.currentHotkey, state.isMac);
    if (!state.isRecording && !state.hotkeyBusy) {
      button.title = RECORD_TOOLTIP;
    } else {
      button.removeAttribute('title');
    }
    // The name starts with what the button shows, so that speech control finds it by its text.
    const action = state.isRecording ? 'recording hotkey' : 'record hotkey';
    button.setAttribute('aria-label', `${button.textContent} (${action})`);
    el.resetButton.disabled = state.hotkeyBusy;
  }

  function setHotkeyBusy(busy) {
    state.hotkeyBusy = busy;
    el.recordButton.disabled = busy;
    el.resetButton.disabled = busy;
  }

  function applyHotkeyReply(reply) {
    state.isRecording = Boolean(reply?.recording);
    state.recordingSessionId = reply?.sessionId ?? null;
    state.currentHotkey = nonBlank(reply?.hotkey);
    renderHotkeyButton();
  }

  function workflow(action) {
    return invokeCommand('settings_hotkey_workflow', { action });
  }

  async function startHotkeyRecording() {
    if (state.isRecording || state.hotkeyBusy) return;
    const sessionId = newRecordingSessionId(win);
    state.recordingSessionId = sessionId;
    state.isRecording = true;
    hideNotice();
    setHotkeyBusy(true);
    renderHotkeyButton();
    try {
      applyHotkeyReply(await workflow({ kind: 'startRecording', sessionId }));
    } catch (error) {
      state.isRecording = false;
      state.recordingSessionId = null;
      showError(hotkeyErrorText(error));
    } finally {
      setHotkeyBusy(false);
      renderHotkeyButton();
    }
  }

  async function commitHotkeyRecording(shortcut) {
    if (state.recordingSessionId === null) {
      showError(SESSION_ENDED_TEXT);
      state.isRecording = false;
      renderHotkeyButton();
      return;
    }
    const sessionId = state.recordingSessionId;
    state.isRecording = false;
    state.recordingSessionId = null;
    renderHotkeyButton();
    setHotkeyBusy(true);
    try {
      applyHotkeyReply(await workflow({ kind: 'commitRecording', sessionId, shortcut }));
      hideNotice();
    } catch (error) {
      showError(hotkeyErrorText(error));
      await reloadSnapshot();
    } finally {
      setHotkeyBusy(false);
      renderHotkeyButton();
    }
  }

  async function cancelHotkeyRecording(silent) {
    if (!state.isRecording && state.recordingSessionId === null) return;
    const sessionId = state.recordingSessionId;
    state.isRecording = false;
    state.recordingSessionId = null;
    renderHotkeyButton();
    if (sessionId === null) return;
    setHotkeyBusy(true);
    try {
      applyHotkeyReply(await workflow({ kind: 'cancelRecording', sessionId }));
      if (!silent) hideNotice();
    } catch (error) {
      if (!silent) showError(hotkeyErrorText(error));
    } finally {
      setHotkeyBusy(false);
      renderHotkeyButton();
    }
  }

  async function resetHotkeyToDefault() {
    if (state.hotkeyBusy) return;
    hideNotice();
    if (state.isRecording || state.recordingSessionId !== null) await cancelHotkeyRecording(true);
    setHotkeyBusy(true);
    try {
      applyHotkeyReply(await invokeCommand('settings_reset_hotkey'));
    } catch (error) {
      showError(hotkeyErrorText(error));
      await reloadSnapshot();
    } finally {
      setHotkeyBusy(false);
      renderHotkeyButton();
    }
  }

  function onRecordingKeyDown(event) {
    event.preventDefault();
    event.stopPropagation();
    if (state.hotkeyBusy) return;
    if (event.key === 'Escape') {
      hideNotice();
      cancelHotkeyRecording(false).catch(ignore);
      return;
    }
    if (event.repeat) return;
    const shortcut = shortcutFromEvent(event);
    if (!shortcut) {
      showError(TWO_MODIFIERS_TEXT);
      return;
    }
    commitHotkeyRecording(shortcut).catch(ignore);
  }

  function onKeyDown(event) {
    if (state.isRecording) {
      onRecordingKeyDown(event);
      return;
    }
    if (event.key === ',' && (event.metaKey || (event.ctrlKey && state.isWindows))) {
      event.preventDefault();
      invokeCommand('open_settings').catch(ignore);
    }
  }

  // ------------------------------------------------------------ links

  async function onAuthLinkClick(event) {
    event.preventDefault();
    const link = el.authLink;
    if (link.dataset.busy === 'true') return;
    link.dataset.busy = 'true';
    try {
      await cancelHotkeyRecording(true);
      // Signing out runs `bw` on the shell's main thread: the busy link is shown first.
      if (state.authAction !== 'signin') await afterPresentedFrame(win);
      await invokeCommand(state.authAction === 'signin' ? 'show_main' : 'bw_logout');
      await currentWindow.hide();
    } catch (error) {
      console.error('Failed to update auth state', error);
    } finally {
      delete link.dataset.busy;
    }
  }

  async function onSyncClick(event) {
    event.preventDefault();
    const link = el.syncLink;
    if (link.getAttribute('aria-disabled') === 'true' || link.dataset.busy === 'true') return;
    link.dataset.busy = 'true';
    const label = link.textContent;
    link.textContent = SYNCING_LABEL;
    setSyncEnabled(false);
    try {
      const reply = await invokeCommand('vault_refresh');
      // A sync that failed kept the cached vault: the time shown stays that of the last sync
      // that went through, and the person is told, as the overlay tells it.
      if (reply?.stale_data_used === true) {
        await reportSyncFailed();
      } else {
        el.lastSync.textContent = formatLastSync(reply?.last_sync_unix);
      }
    } catch (error) {
      if (isAuthError(error)) showSignedOut();
    } finally {
      link.textContent = label;
      delete link.dataset.busy;
      setSyncEnabled(state.authAction === 'signout');
    }
  }

  async function reportSyncFailed() {
    hideNotice();
    try {
      await invokeCommand('notify_system_error', { message: SYNC_FAILED_TEXT });
    } catch {
      showError(SYNC_FAILED_TEXT);
    }
  }

  async function onTimeoutChange() {
    const select = el.timeout;
    const previous = select.dataset.current ?? String(DEFAULT_TIMEOUT_MIN);
    const minutes = Number.parseInt(select.value, 10);
    if (!isAllowedTimeout(minutes, state.debugEnabled)) {
      select.value = previous;
      return;
    }
    hideNotice();
    select.disabled = true;
    try {
      await invokeCommand('settings_set_session_ttl_min', { minutes });
      select.dataset.current = String(minutes);
    } catch (error) {
      select.value = previous;
      showError(timeoutErrorText(error));
    } finally {
      select.disabled = false;
    }
  }

  function openOutside(url) {
    return (event) => {
      event.preventDefault();
      Promise.resolve(openUrl(url)).catch(ignore);
    };
  }

  // ------------------------------------------------------------ start-up

  function attachHandlers() {
    el.launchAtLogin.addEventListener('change', () => {
      onLaunchAtLoginChange().catch(ignore);
    });
    el.appearance.addEventListener('change', () => {
      saveTheme(el.appearance.value);
    });
    el.recordButton.addEventListener('click', () => {
      const run = state.isRecording ? cancelHotkeyRecording(false) : startHotkeyRecording();
      run.catch(ignore);
    });
    el.resetButton.addEventListener('click', () => {
      resetHotkeyToDefault().catch(ignore);
    });
    el.authLink.addEventListener('click', (event) => {
      onAuthLinkClick(event).catch(ignore);
    });
    el.syncLink.addEventListener('click', (event) => {
      onSyncClick(event).catch(ignore);
    });
    el.timeout.addEventListener('change', () => {
      onTimeoutChange().catch(ignore);
    });
    el.termsLink.addEventListener('click', (event) => {
      event.preventDefault();
      invokeCommand('open_terms').catch(ignore);
    });
    el.versionLink.addEventListener('click', openOutside(CHANGELOG_URL));
    el.siteLink?.addEventListener('click', openOutside(PRODUCT_SITE_URL));
    // Capture: while recording, no key reaches the focused control.
    win.addEventListener('keydown', onKeyDown, { capture: true, signal });
    // The window is hidden, not closed, by Sign In and Sign Out, and the account changes while
    // it is away (a sign-in or unlock in the overlay, a sign-out found by the revalidation, an
    // expired session): each show reads the account anew. A shown window turns visible and
    // takes the focus; an engine that keeps a hidden page visible still reports the focus.
    win.addEventListener('focus', () => reloadSnapshot().catch(ignore), { signal });
    doc.addEventListener(
      'visibilitychange',
      () => {
        if (doc.visibilityState === 'visible') {
          reloadSnapshot().catch(ignore);
        } else if (state.recordingSessionId !== null) {
          cancelHotkeyRecording(true).catch(ignore);
        }
      },
      { signal },
    );
    Promise.resolve(listen?.(LOGGED_OUT_EVENT, () => reloadSnapshot().catch(ignore))).catch(ignore);
    win.addEventListener(
      'pagehide',
      () => {
        if (state.recordingSessionId !== null) cancelHotkeyRecording(true).catch(ignore);
      },
      { signal },
    );
    themeChannel = openThemeChannel(win);
    themeChannel?.addEventListener('message', (event) => {
      const theme = event.data?.theme;
      if (isTheme(theme)) followTheme(theme);
    });
    win.addEventListener(
      'storage',
      (event) => {
        const theme = themeFromStorageEvent(event);
        if (theme !== undefined) followTheme(theme);
      },
      { signal },
    );
  }

  async function loadSnapshot() {
    try {
      applySettingsSnapshot(await invokeCommand('settings_get_snapshot'));
    } catch {
      state.currentHotkey = null;
      renderHotkeyButton();
      el.timeout.value = String(DEFAULT_TIMEOUT_MIN);
      el.timeout.dataset.current = String(DEFAULT_TIMEOUT_MIN);
      showSignedOut();
    }
  }

  // Runs start-up; resolves when the start-up requests have been answered.
  function start() {
    notice = createInlineNotice(el.error, { defaultDurationMs: DEFAULT_NOTICE_DURATION_MS });
    loadStoredTheme();
    if (el.siteLink) el.siteLink.href = PRODUCT_SITE_URL;
    showSignedOut();
    renderHotkeyButton();
    const snapshot = loadSnapshot();
    const flags = loadFlags();
    const launch = readLaunchAtLogin();
    attachHandlers();
    return Promise.all([snapshot, flags, launch]);
  }

  // Ends the page's window-wide listeners (a page lives as long as its window; tests start many).
  function dispose() {
    lifetime.abort();
    themeChannel?.close?.();
  }

  return {
    start,
    dispose,
    state,
    saveTheme,
    get notice() {
      return notice;
    },
  };
}
