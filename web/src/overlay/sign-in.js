// Sign-in with an API key and unlock: the terms gate, the status of `bw`, the views it leads to
// and the messages the page shows.

import { TERMS_VERSION, afterPresentedFrame } from '../inline-notice.js';
import { cleanErrorMessage, isSessionNotice } from './messages.js';
import { OVERLAY_NOTICE_MS, MIN_BUSY_MS, BUSY_LABEL, BW_MISSING_TEXT } from './overlay-constants.js';
import { ignore } from './overlay-constants.js';

export function installSignIn(page) {
  const { win, el, state, setShown, sleep } = page;
  const { invokeCommand, currentWindow } = page.services;
  const idleLabels = new WeakMap();
  async function showOwnWindow() {
    try {
      await currentWindow.show();
      await currentWindow.setFocus();
    } catch {
      // The window stays as it is; nothing else can be done from the page.
    }
  }

  // ------------------------------------------------------------ messages

  function hideNotice() {
    page.notice?.hide();
  }

  async function sendSystemNotification(text) {
    const message = String(text ?? '').trim();
    if (!message) return false;
    try {
      await invokeCommand('notify_system_error', { message });
      return true;
    } catch {
      return false;
    }
  }

  function reportMessage(text, variant = 'info') {
    if (isSessionNotice(text)) {
      hideNotice();
      sendSystemNotification(text).catch(ignore);
      return;
    }
    page.notice?.show(text, { variant, durationMs: OVERLAY_NOTICE_MS });
  }

  // ------------------------------------------------------------ terms gate

  async function checkTermsAccepted() {
    try {
      return (await invokeCommand('terms_is_accepted', { version: TERMS_VERSION })) === true;
    } catch {
      return false;
    }
  }

  async function openTermsScreen() {
    if (state.termsScreenPending) return;
    state.termsScreenPending = true;
    hideNotice();
    try {
      page.resetSearch();
      await invokeCommand('open_terms');
      await currentWindow.hide();
      page.scheduleResize();
    } catch (error) {
      state.termsScreenPending = false;
      await showOwnWindow();
      reportMessage(cleanErrorMessage(error, 'Failed to open Terms & License screen.'), 'error');
    }
  }

  async function requireTermsAccepted() {
    if (state.termsAccepted) return true;
    await openTermsScreen();
    return false;
  }

  // ------------------------------------------------------------ views and routing

  function showAuthView(mode) {
    // A form to sign in or unlock means the core holds no vault for this page: it may have
    // dropped its cache (expiry found on a read, revalidation, sign-out), and the next unlock
    // loads it anew before anything is searched.
    state.vaultCacheReady = false;
    if (!state.termsAccepted) {
      openTermsScreen();
      return;
    }
    setShown(el.authView, true);
    setShown(el.resultsView, false);
    hideNotice();
    const login = mode === 'login';
    setShown(el.loginForm, login);
    setShown(el.unlockForm, !login);
    (login ? el.clientId : el.password)?.focus();
    page.scheduleResize();
  }

  function showResultsView() {
    if (!state.termsAccepted) {
      openTermsScreen();
      return;
    }
    setShown(el.authView, false);
    setShown(el.resultsView, true);
    hideNotice();
    el.searchInput.focus({ preventScroll: true });
    page.updateSearchPlaceholder();
    page.scheduleResize();
  }

  function routeAuthError(text) {
    const lowered = String(text ?? '').toLowerCase();
    if (lowered.includes('locked')) {
      showAuthView('unlock');
      return true;
    }
    if (lowered.includes('unauthenticated') || lowered.includes('not logged in')) {
      showAuthView('login');
      return true;
    }
    return false;
  }

  async function applyBwStatus(reply) {
    hideNotice();
    const status = String(reply?.status ?? '').toLowerCase();
    if (status === 'locked') {
      showAuthView('unlock');
    } else if (status === 'unauthenticated' || status === 'loggedout') {
      showAuthView('login');
    } else if (status === 'unlocked') {
      showResultsView();
      await page.ensureVaultCache();
    } else {
      showAuthView('login');
      reportMessage('Bitwarden status is unknown. Try logging in.', 'info');
    }
  }

  async function checkBwStatus() {
    if (!(await requireTermsAccepted())) return;
    let reply;
    try {
      reply = await invokeCommand('bw_status');
    } catch (error) {
      showAuthView('login');
      if (error?.kind === 'missing') {
        reportMessage(BW_MISSING_TEXT, 'error');
      } else {
        const message = error && typeof error === 'object' ? error.message : undefined;
        reportMessage(message ? String(message) : 'Failed to check Bitwarden status.', 'error');
      }
      return;
    }
    await applyBwStatus(reply);
  }

  // ------------------------------------------------------------ sign-in and unlock

  function setButtonBusy(button, busy) {
    if (!button) return;
    if (!idleLabels.has(button)) idleLabels.set(button, button.textContent);
    button.disabled = busy;
    button.setAttribute('aria-busy', busy ? 'true' : 'false');
    button.textContent = busy ? BUSY_LABEL : idleLabels.get(button);
  }

  // Runs `work` with the button busy for at least MIN_BUSY_MS, counted from the frame that
  // showed the busy label: the command that follows holds the shell's main thread while `bw`
  // runs.
  async function withBusyButton(button, work) {
    setButtonBusy(button, true);
    await afterPresentedFrame(win);
    const started = win.performance.now();
    try {
      await work();
    } finally {
      const left = started + MIN_BUSY_MS - win.performance.now();
      if (left > 0) await sleep(left);
      setButtonBusy(button, false);
    }
  }

  async function onLoginSubmit(event) {
    event.preventDefault();
    if (!(await requireTermsAccepted())) return;
    const clientId = el.clientId.value;
    const clientSecret = el.clientSecret.value;
    const region = el.region ? el.region.value : 'us';
    if (!clientId || !clientSecret) {
      reportMessage('Client ID and Client Secret are required.', 'error');
      return;
    }
    hideNotice();
    await withBusyButton(el.connectButton, async () => {
      try {
        await invokeCommand('bw_login_apikey', { region, clientId, clientSecret });
      } catch (error) {
        reportMessage(cleanErrorMessage(error, 'Login failed.'), 'error');
        return;
      }
      el.clientSecret.value = '';
      await checkBwStatus();
    });
  }

  async function onUnlockSubmit(event) {
    event.preventDefault();
    if (!(await requireTermsAccepted())) return;
    const password = el.password.value;
    if (!password) {
      reportMessage('Password is required to unlock.', 'error');
      return;
    }
    hideNotice();
    let failed = false;
    await withBusyButton(el.unlockButton, async () => {
      try {
        await invokeCommand('bw_unlock', { password });
      } catch (error) {
        reportMessage(cleanErrorMessage(error, 'Unlock failed.'), 'error');
        failed = true;
        return;
      }
      el.password.value = '';
      showResultsView();
      // Emptied before the load, not after it: what is typed while the cache is prepared is
      // searched once it is in.
      page.resetSearch();
      if (!(await page.ensureVaultCache())) await showOwnWindow();
    });
    // Another try starts by typing: the typed password is replaced, not added to.
    if (failed && page.isShown(el.unlockForm)) {
      el.password.focus();
      el.password.select();
    }
  }

  Object.assign(page, {
    applyBwStatus,
    checkBwStatus,
    checkTermsAccepted,
    hideNotice,
    onLoginSubmit,
    onUnlockSubmit,
    openTermsScreen,
    reportMessage,
    requireTermsAccepted,
    routeAuthError,
    sendSystemNotification,
    showAuthView,
    showOwnWindow,
  });
}
