// The overlay page: sign-in with an API key, unlock, the vault cache, and the search with its
// result rows, one-time codes, keys, copying and the window height.
//
// Everything the page reaches outside its document comes in `services`, so that tests can drive
// the page against a fake shell:
//   invokeCommand(cmd, args), listen(event, handler), currentWindow (show, hide, setFocus,
//   innerSize, scaleFactor, setSize, startDragging, listen, onFocusChanged), openUrl(url),
//   writeClipboardText(text), LogicalSize.
import {
  TERMS_VERSION,
  THEME_CHANGED_EVENT,
  applyThemeTo,
  createInlineNotice,
  isTheme,
  normalizeTheme,
  openThemeChannel,
  readStoredTheme,
  themeFromStorageEvent,
} from '../inline-notice.js';
import { createCardBrandIcon, createTypeIcon } from './icons.js';
import { cleanErrorMessage, isSessionNotice, searchTipsFor } from './messages.js';
import {
  CVV_MASK,
  faviconAddress,
  faviconHostOf,
  initialOf,
  isCardItem,
  normalizeItemUrl,
  normalizeQuery,
  resultCountText,
  resultSubtitle,
  splitTotpCode,
  totpRefreshDelay,
} from './results-format.js';
import { animatedHeight, targetWindowHeight } from './window-height.js';

export const OVERLAY_NOTICE_MS = 6000;
export const MIN_BUSY_MS = 300;
export const TIP_ROTATION_MS = 2600;
export const AUTH_TITLE = 'Connect Bitwarden';
export const IDLE_PLACEHOLDER = 'Start typing to search!';
export const SYNCING_PLACEHOLDER = 'Syncing vault...';
export const SYNC_FALLBACK_NOTICE = 'Sync failed. Continuing with available vault data.';
export const MIN_QUERY_LENGTH = 3;
export const SEARCH_DEBOUNCE_MS = 140;
export const SEARCH_LIMIT = 20;
export const DEFAULT_COUNT_MARK = '\u{1F50D}';
export const DEV_COUNT_MARK = '[DEV]';
const BUSY_LABEL = 'Connecting...';
// WebKitGTK drops animation-frame requests made while a window that was hidden is being shown
// again (the page still counts as hidden); a timer stands in for a frame that does not come.
const FRAME_FALLBACK_MS = 100;
// Set by the shell on the root element when nothing can show through the window.
export const OPAQUE_WINDOW_CLASS = 'opaque-window';
const BW_MISSING_TEXT = 'Bitwarden CLI (bw) not found. Install it and relaunch.';

function ignore() {}

export function createOverlayPage(services, win = window) {
  const doc = win.document;
  const { invokeCommand, listen, currentWindow, openUrl, writeClipboardText, LogicalSize } = services;
  const byId = (id) => doc.getElementById(id);
  const el = {
    shell: doc.querySelector('.shell'),
    banner: byId('status-banner'),
    authView: byId('auth-view'),
    authTitle: byId('auth-title'),
    loginForm: byId('login-form'),
    clientId: byId('login-client-id'),
    region: byId('login-region'),
    clientSecret: byId('login-client-secret'),
    connectButton: byId('connect-button'),
    unlockForm: byId('unlock-form'),
    password: byId('unlock-password'),
    unlockButton: byId('unlock-button'),
    resultsView: byId('results-view'),
    searchInput: byId('search-input'),
    searchMeta: byId('search-meta'),
    resultsList: byId('results-list'),
  };
  const userAgent = String(win.navigator?.userAgent ?? '').toLowerCase();

  // Page state (sign-in, unlock, cache).
  const state = {
    termsAccepted: false,
    termsScreenPending: false,
    vaultCacheReady: false,
    pendingCacheLoad: null,
    countMark: DEFAULT_COUNT_MARK,
    tipIndex: 0,
    isMac: userAgent.includes('mac'),
    isWindows: userAgent.includes('windows'),
    currentTheme: 'system',
    // Search and results.
    currentResults: [],
    selectedIndex: 0,
    totpCodes: new Map(),
    renderGeneration: 0,
    searchSeq: 0,
    faviconCache: new Map(),
    windowWidth: null,
  };
  const searchTips = searchTipsFor(state.isMac);
  const idleLabels = new WeakMap();
  let notice = null;
  let tipTimer = null;
  let totpTimer = null;
  let debounceTimer = null;
  let animation = { frame: null, token: 0 };
  const rowResults = new Map();
  // Ends the page's window-wide listeners and timers (a page lives as long as its window; tests
  // start many).
  const lifetime = new AbortController();
  const { signal } = lifetime;

  const isShown = (element) => Boolean(element) && !element.classList.contains('is-hidden');
  const setShown = (element, shown) => element?.classList.toggle('is-hidden', !shown);
  // One animation frame, or the fallback timer when no frame comes; returns a cancel function.
  function requestFrame(callback) {
    let done = false;
    let frame = null;
    let timer = null;
    const run = () => {
      if (done) return;
      done = true;
      win.cancelAnimationFrame(frame);
      win.clearTimeout(timer);
      callback();
    };
    frame = win.requestAnimationFrame(run);
    timer = win.setTimeout(run, FRAME_FALLBACK_MS);
    return () => {
      done = true;
      win.cancelAnimationFrame(frame);
      win.clearTimeout(timer);
    };
  }
  const nextFrame = () => new Promise((resolve) => requestFrame(resolve));
  const sleep = (ms) => new Promise((resolve) => win.setTimeout(resolve, ms));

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
    notice?.hide();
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
    notice?.show(text, { variant, durationMs: OVERLAY_NOTICE_MS });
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
      resetSearch();
      await invokeCommand('open_terms');
      await currentWindow.hide();
      scheduleResize();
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
    scheduleResize();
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
    updateSearchPlaceholder();
    scheduleResize();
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
      await ensureVaultCache();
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
  // painted the busy label.
  async function withBusyButton(button, work) {
    setButtonBusy(button, true);
    await nextFrame();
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
    await withBusyButton(el.unlockButton, async () => {
      try {
        await invokeCommand('bw_unlock', { password });
      } catch (error) {
        reportMessage(cleanErrorMessage(error, 'Unlock failed.'), 'error');
        return;
      }
      el.password.value = '';
      showResultsView();
      if (!(await ensureVaultCache())) {
        await showOwnWindow();
        return;
      }
      resetSearch();
    });
  }

  // ------------------------------------------------------------ vault cache

  async function loadVaultCache() {
    const first = !state.vaultCacheReady;
    if (first) {
      setSearchDisabled(true);
      if (el.searchInput.value.trim().length >= MIN_QUERY_LENGTH) {
        showResultsMessage('Preparing vault cache...');
      }
    }
    let loaded = false;
    try {
      const reply = await invokeCommand('vault_refresh');
      state.vaultCacheReady = true;
      const warning = reply?.sync_warning;
      if (reply?.stale_data_used === true && typeof warning === 'string' && warning !== '') {
        hideNotice();
        if (!(await sendSystemNotification(SYNC_FALLBACK_NOTICE))) {
          notice?.show(SYNC_FALLBACK_NOTICE, { variant: 'info', durationMs: OVERLAY_NOTICE_MS });
        }
      } else {
        hideNotice();
      }
      loaded = true;
    } catch (error) {
      state.vaultCacheReady = false;
      const text = cleanErrorMessage(error, 'Failed to load vault cache.');
      // Routing first: a view change hides the notice, and the message must stay in sight.
      routeAuthError(text);
      reportMessage(text, 'error');
    } finally {
      state.pendingCacheLoad = null;
      if (first) setSearchDisabled(false);
    }
    if (loaded && state.termsAccepted) {
      const query = normalizeQuery(el.searchInput.value);
      if (query.length >= MIN_QUERY_LENGTH) {
        state.searchSeq += 1;
        const seq = state.searchSeq;
        showResultsMessage('Searching...');
        runSearch(query, seq);
      }
    }
    return loaded;
  }

  // One refresh at a time: overlapping callers share the load in progress.
  function ensureVaultCache() {
    if (!state.pendingCacheLoad) state.pendingCacheLoad = loadVaultCache();
    return state.pendingCacheLoad;
  }

  // ------------------------------------------------------------ flags and placeholder

  async function loadAppFlags() {
    let debug = false;
    try {
      debug = (await invokeCommand('app_get_flags'))?.debug === true;
    } catch {
      debug = false;
    }
    state.countMark = debug ? DEV_COUNT_MARK : DEFAULT_COUNT_MARK;
    if (el.authTitle) el.authTitle.textContent = debug ? `${AUTH_TITLE} [DEV]` : AUTH_TITLE;
    updateResultCount(rowResults.size);
  }

  function stopTipTimer() {
    if (tipTimer !== null) {
      win.clearInterval(tipTimer);
      tipTimer = null;
    }
  }

  // The input keeps being the active element while the window is hidden: a hidden page shows
  // no tips (its visibility changes with the window's).
  function tipsMayRotate() {
    const input = el.searchInput;
    return (
      doc.visibilityState !== 'hidden' &&
      !input.disabled &&
      isShown(el.resultsView) &&
      doc.activeElement === input &&
      normalizeQuery(input.value) === ''
    );
  }

  function onTipTick() {
    if (!tipsMayRotate()) {
      stopTipTimer();
      state.tipIndex = 0;
      if (!el.searchInput.disabled) el.searchInput.placeholder = IDLE_PLACEHOLDER;
      return;
    }
    state.tipIndex = (state.tipIndex + 1) % searchTips.length;
    el.searchInput.placeholder = searchTips[state.tipIndex];
  }

  function updateSearchPlaceholder() {
    const input = el.searchInput;
    if (input.disabled) {
      stopTipTimer();
      state.tipIndex = 0;
      input.placeholder = SYNCING_PLACEHOLDER;
      return;
    }
    if (!tipsMayRotate()) {
      stopTipTimer();
      state.tipIndex = 0;
      input.placeholder = IDLE_PLACEHOLDER;
      return;
    }
    if (tipTimer === null) {
      state.tipIndex = 0;
      input.placeholder = searchTips[0];
      tipTimer = win.setInterval(onTipTick, TIP_ROTATION_MS);
    }
  }

  function focusSearchInput(force) {
    const input = el.searchInput;
    if (!isShown(el.resultsView) || input.disabled) return;
    if (!force) {
      const active = doc.activeElement;
      if (active && active !== doc.body && active !== input) return;
    }
    input.focus({ preventScroll: true });
  }

  function setSearchDisabled(disabled) {
    el.searchInput.disabled = disabled;
    updateSearchPlaceholder();
    if (!disabled) {
      focusSearchInput(false);
      updateSearchPlaceholder();
    }
  }

  // ------------------------------------------------------------ search

  function clearDebounce() {
    if (debounceTimer !== null) {
      win.clearTimeout(debounceTimer);
      debounceTimer = null;
    }
  }

  function nextSearchSeq() {
    state.searchSeq += 1;
    return state.searchSeq;
  }

  function openTermsUnlessPending() {
    if (!state.termsScreenPending) openTermsScreen();
  }

  function onSearchInput() {
    const query = normalizeQuery(el.searchInput.value);
    updateSearchPlaceholder();
    clearDebounce();
    if (query.length < MIN_QUERY_LENGTH) {
      clearResults();
      return;
    }
    if (!state.vaultCacheReady) {
      showResultsMessage('Preparing vault cache...');
      const seq = nextSearchSeq();
      debounceTimer = win.setTimeout(() => {
        debounceTimer = null;
        if (seq !== state.searchSeq) return;
        if (!state.termsAccepted) {
          openTermsUnlessPending();
          return;
        }
        ensureVaultCache();
      }, SEARCH_DEBOUNCE_MS);
      return;
    }
    showResultsMessage('Searching...');
    const seq = nextSearchSeq();
    debounceTimer = win.setTimeout(() => {
      debounceTimer = null;
      if (!state.termsAccepted) {
        openTermsUnlessPending();
        return;
      }
      runSearch(query, seq);
    }, SEARCH_DEBOUNCE_MS);
  }

  async function runSearch(query, seq) {
    let results;
    try {
      results = await invokeCommand('vault_search', { query, limit: SEARCH_LIMIT });
    } catch (error) {
      if (seq !== state.searchSeq) return;
      const text = cleanErrorMessage(error, 'Failed to search items.');
      routeAuthError(text);
      if (isSessionNotice(text)) {
        hideNotice();
        clearResults();
        sendSystemNotification(text).catch(ignore);
        return;
      }
      showResultsMessage(text);
      return;
    }
    if (seq !== state.searchSeq || normalizeQuery(el.searchInput.value) !== query) return;
    renderResults(Array.isArray(results) ? results : []);
  }

  function showResultsMessage(text) {
    const box = doc.createElement('div');
    box.className = 'results-empty';
    box.textContent = String(text ?? '');
    el.resultsList.replaceChildren(box);
    rowResults.clear();
    el.searchMeta.textContent = state.countMark;
    scheduleResize();
  }

  function updateResultCount(count) {
    el.searchMeta.textContent = resultCountText(count, state.countMark);
  }

  function stopTotpTimer() {
    if (totpTimer !== null) {
      win.clearTimeout(totpTimer);
      totpTimer = null;
    }
  }

  function clearResults() {
    stopTotpTimer();
    state.renderGeneration += 1;
    state.totpCodes.clear();
    el.resultsList.replaceChildren();
    rowResults.clear();
    updateResultCount(0);
    state.currentResults = [];
    state.selectedIndex = 0;
    updateSearchPlaceholder();
    scheduleResize();
  }

  function resetSearch() {
    clearDebounce();
    el.searchInput.value = '';
    clearResults();
    updateSearchPlaceholder();
  }

  function span(className, text) {
    const element = doc.createElement('span');
    element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  function renderFavicon(box, result) {
    if (isCardItem(result)) {
      box.classList.add('card-brand');
      box.append(createCardBrandIcon(doc, result.card_brand));
      return;
    }
    let host = faviconHostOf(result.urls);
    if (!host && typeof result.name === 'string' && result.name.includes('.')) host = result.name;
    if (!host) return;
    let address = state.faviconCache.get(host);
    if (!address) {
      address = faviconAddress(host);
      state.faviconCache.set(host, address);
    }
    const image = doc.createElement('img');
    image.className = 'favicon-img';
    image.alt = '';
    image.loading = 'lazy';
    image.addEventListener('load', () => box.classList.add('has-image'));
    image.addEventListener('error', () => image.remove());
    image.src = address;
    box.append(image);
  }

  function buildRow(result, index) {
    const row = doc.createElement('button');
    row.type = 'button';
    row.className = 'result-item';
    row.dataset.id = String(result.id ?? '');

    const icon = span('favicon');
    icon.append(span('favicon-initial', initialOf(result.name)));
    renderFavicon(icon, result);

    const titleRow = span('result-title-row');
    titleRow.append(span('result-title', String(result.name ?? '')), createTypeIcon(doc, result.item_type));
    const totp = span('result-subtitle-totp');
    if (isCardItem(result)) {
      totp.textContent = CVV_MASK;
    } else {
      totp.classList.add('is-hidden');
    }
    const meta = span('result-subtitle-meta');
    meta.append(totp);
    const subtitle = span('result-subtitle');
    subtitle.append(span('result-subtitle-text', resultSubtitle(result)), meta);
    const text = span('result-text');
    text.append(titleRow, subtitle);

    row.append(icon, text);
    row.addEventListener('click', () => {
      state.selectedIndex = index;
      renderSelection();
      copySelectedSecret().catch(ignore);
    });
    return row;
  }

  function resultRows() {
    return [...el.resultsList.querySelectorAll('.result-item')];
  }

  function renderSelection() {
    resultRows().forEach((row, index) => {
      const active = index === state.selectedIndex;
      row.classList.toggle('is-active', active);
      if (active && typeof row.scrollIntoView === 'function') row.scrollIntoView({ block: 'nearest' });
    });
  }

  function renderResults(results) {
    if (results.length === 0) {
      clearResults();
      if (el.searchInput.value.trim().length >= MIN_QUERY_LENGTH) showResultsMessage('No items found');
      return;
    }
    stopTotpTimer();
    state.currentResults = results;
    state.selectedIndex = 0;
    state.totpCodes.clear();
    el.resultsList.replaceChildren();
    rowResults.clear();
    updateResultCount(results.length);
    results.forEach((result, index) => {
      const row = buildRow(result, index);
      rowResults.set(row, result);
      el.resultsList.append(row);
    });
    renderSelection();
    scheduleResize();
    state.renderGeneration += 1;
    refreshTotpCodes(state.renderGeneration);
  }

  // ------------------------------------------------------------ one-time codes

  function showTotpSlots(entries) {
    state.totpCodes.clear();
    let next = null;
    for (const row of resultRows()) {
      const result = rowResults.get(row);
      const slot = row.querySelector('.result-subtitle-totp');
      if (!result || !slot) continue;
      if (isCardItem(result)) {
        slot.textContent = CVV_MASK;
        slot.classList.remove('is-hidden');
        continue;
      }
      const entry = entries?.get(String(result.id ?? ''));
      const code = entry ? String(entry.code ?? '') : '';
      if (!code) {
        slot.textContent = '';
        slot.classList.add('is-hidden');
        continue;
      }
      state.totpCodes.set(String(result.id), code);
      slot.textContent = `[${splitTotpCode(code)}]`;
      slot.classList.remove('is-hidden');
      const delay = totpRefreshDelay(entry.expiresInSec);
      next = next === null ? delay : Math.min(next, delay);
    }
    return next;
  }

  async function refreshTotpCodes(generation) {
    if (generation !== state.renderGeneration) return;
    if (!isSearchActive() || state.currentResults.length === 0) {
      stopTotpTimer();
      return;
    }
    const itemIds = resultRows()
      .filter((row) => !isCardItem(rowResults.get(row)))
      .map((row) => String(rowResults.get(row)?.id ?? ''))
      .filter((id) => id !== '');
    if (itemIds.length === 0) {
      stopTotpTimer();
      return;
    }
    let reply = null;
    try {
      reply = await invokeCommand('vault_totp_codes', { itemIds });
    } catch {
      reply = null;
    }
    if (generation !== state.renderGeneration) return;
    if (!Array.isArray(reply)) {
      // No retry: the codes stay hidden until the next render.
      showTotpSlots(null);
      scheduleResize();
      stopTotpTimer();
      return;
    }
    const entries = new Map();
    for (const entry of reply) {
      if (entry && typeof entry === 'object') entries.set(String(entry.itemId ?? ''), entry);
    }
    const next = showTotpSlots(entries);
    scheduleResize();
    stopTotpTimer();
    if (next !== null) {
      totpTimer = win.setTimeout(() => {
        totpTimer = null;
        refreshTotpCodes(generation);
      }, next);
    }
  }

  // ------------------------------------------------------------ selection and keys

  function isSearchActive() {
    return isShown(el.resultsView) && state.vaultCacheReady;
  }

  function hasSelection() {
    return (
      isShown(el.resultsView) &&
      state.currentResults.length > 0 &&
      state.selectedIndex >= 0 &&
      state.selectedIndex < state.currentResults.length
    );
  }

  function selectedResult() {
    return hasSelection() ? state.currentResults[state.selectedIndex] : null;
  }

  function hasInputSelection() {
    const input = el.searchInput;
    return doc.activeElement === input && input.selectionEnd > input.selectionStart;
  }

  async function dismissWith(command) {
    try {
      await invokeCommand(command);
    } catch {
      await currentWindow.hide().catch(ignore);
    }
  }

  const dismissAfterCopy = () => dismissWith('dismiss_overlay_for_copy');
  const dismissOverlay = () => dismissWith('dismiss_overlay_main_only');

  async function reportCopyFailure(text) {
    // Routing first: a view change hides the notice, and the message must stay in sight.
    routeAuthError(text);
    reportMessage(text, 'error');
    await showOwnWindow();
  }

  // The common end of every copy: clipboard, empty search, overlay dismissed.
  async function copyText(text, fallback) {
    hideNotice();
    try {
      await writeClipboardText(text);
    } catch (error) {
      await reportCopyFailure(cleanErrorMessage(error, fallback));
      return;
    }
    resetSearch();
    await dismissAfterCopy();
  }

  async function copySelectedSecret() {
    if (!(await requireTermsAccepted())) return;
    const result = state.currentResults[state.selectedIndex];
    if (!result) return;
    const card = isCardItem(result);
    const fallback = card ? 'Failed to copy card number.' : 'Failed to copy password.';
    let secret;
    try {
      secret = await invokeCommand(card ? 'vault_copy_card_number' : 'vault_copy_password', {
        itemId: result.id,
      });
    } catch (error) {
      await reportCopyFailure(cleanErrorMessage(error, fallback));
      return;
    }
    if (typeof secret !== 'string') {
      await reportCopyFailure(fallback);
      return;
    }
    await copyText(secret, fallback);
  }

  async function optionalField(command, itemId) {
    try {
      const reply = await invokeCommand(command, { itemId });
      return typeof reply === 'string' ? reply.trim() : '';
    } catch {
      return '';
    }
  }

  async function copyUsernameOrHolder() {
    const result = selectedResult();
    if (!result) return;
    const card = isCardItem(result);
    const text = card
      ? await optionalField('vault_copy_card_holder', result.id)
      : String(result.username ?? '').trim();
    if (!text) return;
    await copyText(text, card ? 'Failed to copy card holder name.' : 'Failed to copy username/email.');
  }

  async function copyTotpOrCvv() {
    const result = selectedResult();
    if (!result) return;
    const card = isCardItem(result);
    const text = card
      ? await optionalField('vault_copy_card_cvv', result.id)
      : String(state.totpCodes.get(String(result.id ?? '')) ?? '').trim();
    if (!text) return;
    await copyText(text, card ? 'Failed to copy card CVV.' : 'Failed to copy TOTP.');
  }

  async function openItemUrl() {
    const result = selectedResult();
    if (!result) return;
    const first = Array.isArray(result.urls) ? result.urls[0] : '';
    const target = normalizeItemUrl(first ?? '');
    if (!target) return;
    await openUrl(target.openUrl).catch(ignore);
  }

  function handleCopyShortcut(event) {
    if (!hasSelection()) return false;
    const chord = state.isMac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
    if (!chord || event.altKey || event.shiftKey) return false;
    const key = String(event.key ?? '').toLowerCase();
    let operation = null;
    if (key === 'c') {
      if (hasInputSelection()) return false;
      operation = copyUsernameOrHolder;
    } else if (key === 't') {
      operation = copyTotpOrCvv;
    } else if (key === 'o') {
      operation = openItemUrl;
    } else {
      return false;
    }
    event.preventDefault();
    operation().catch(ignore);
    return true;
  }

  function handleResultNavigation(event) {
    if (!isShown(el.resultsView) || state.currentResults.length === 0) return false;
    const count = state.currentResults.length;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      state.selectedIndex = (state.selectedIndex + 1) % count;
      renderSelection();
      return true;
    }
    if (event.key === 'ArrowUp') {
      event.preventDefault();
      state.selectedIndex = (state.selectedIndex - 1 + count) % count;
      renderSelection();
      return true;
    }
    if (event.key === 'Enter') {
      event.preventDefault();
      copySelectedSecret().catch(ignore);
      return true;
    }
    return false;
  }

  function sendQuietly(command) {
    invokeCommand(command).catch(ignore);
  }

  function onKeyDown(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      resetSearch();
      dismissOverlay();
      return;
    }
    if (event.key === ',' && (event.metaKey || (event.ctrlKey && state.isWindows))) {
      event.preventDefault();
      sendQuietly('open_settings');
      return;
    }
    if (handleCopyShortcut(event)) return;
    if (handleResultNavigation(event)) return;
    if (event.altKey && event.shiftKey && String(event.key ?? '').toLowerCase() === 'p') {
      event.preventDefault();
      sendQuietly('toggle_overlay');
    }
  }

  // ------------------------------------------------------------ window height

  function currentView() {
    if (isShown(el.authView)) return 'auth';
    if (isShown(el.resultsView)) return 'search';
    return null;
  }

  function measureTargetHeight() {
    const style = win.getComputedStyle(doc.body);
    return targetWindowHeight({
      view: currentView(),
      panelHeight: el.shell ? el.shell.getBoundingClientRect().height : null,
      paddingTop: parseFloat(style.paddingTop),
      paddingBottom: parseFloat(style.paddingBottom),
      searchText: el.searchInput.value,
      opaque: doc.documentElement.classList.contains(OPAQUE_WINDOW_CLASS),
    });
  }

  // The shell sets the class when a compositor stops or starts: the window's height follows.
  function watchWindowSurface() {
    if (typeof win.MutationObserver !== 'function') return;
    const observer = new win.MutationObserver(() => scheduleResize());
    observer.observe(doc.documentElement, { attributes: true, attributeFilter: ['class'] });
    signal.addEventListener('abort', () => observer.disconnect());
  }

  async function currentLogicalHeight() {
    const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
    return size.height / (Number(scale) || 1);
  }

  async function animateWindowHeight(target) {
    animation.frame?.();
    animation.frame = null;
    animation.token += 1;
    const token = animation.token;
    let start;
    try {
      start = await currentLogicalHeight();
    } catch {
      return;
    }
    if (token !== animation.token || Math.abs(start - target) < 1) return;
    const startedAt = win.performance.now();
    const step = async () => {
      animation.frame = null;
      if (token !== animation.token) return;
      const { height, done } = animatedHeight(start, target, win.performance.now() - startedAt);
      if (state.windowWidth !== null) {
        try {
          await currentWindow.setSize(new LogicalSize(state.windowWidth, Math.round(height)));
        } catch {
          // The next resize tries again.
        }
      }
      if (!done && token === animation.token) animation.frame = requestFrame(step);
    };
    animation.frame = requestFrame(step);
  }

  // Two frames first, so that the layout has settled before it is measured.
  function scheduleResize() {
    requestFrame(() =>
      requestFrame(() => {
        animateWindowHeight(measureTargetHeight()).catch(ignore);
      }),
    );
  }

  // ------------------------------------------------------------ theme

  function applyTheme(theme) {
    state.currentTheme = applyThemeTo(doc, theme);
  }

  function loadStoredTheme() {
    applyTheme(readStoredTheme(win.localStorage));
  }

  function attachThemeListeners() {
    const channel = openThemeChannel(win);
    if (channel) {
      channel.addEventListener('message', (event) => {
        const theme = event.data?.theme;
        if (isTheme(theme)) applyTheme(theme);
      });
      signal.addEventListener('abort', () => channel.close?.());
    }
    win.addEventListener(
      'storage',
      (event) => {
        const theme = themeFromStorageEvent(event);
        if (theme !== undefined) applyTheme(theme);
      },
      { signal },
    );
    const query = win.matchMedia?.('(prefers-color-scheme: dark)');
    query?.addEventListener?.(
      'change',
      () => {
        if (state.currentTheme === 'system') applyTheme('system');
      },
      { signal },
    );
    return channel;
  }

  // ------------------------------------------------------------ events

  async function onTermsAccepted() {
    state.termsScreenPending = false;
    state.termsAccepted = true;
    await showOwnWindow();
    hideNotice();
    await checkBwStatus();
    if (!(await checkTermsAccepted())) {
      state.termsAccepted = false;
      reportMessage('Failed to verify terms acceptance.', 'error');
      openTermsScreen();
    }
  }

  function attachEvents() {
    const subscriptions = [
      listen('terms-accepted', () => {
        onTermsAccepted().catch(ignore);
      }),
      listen('terms-cleared', () => {
        state.termsAccepted = false;
        state.termsScreenPending = false;
        resetSearch();
      }),
      listen('bw-logged-out', () => {
        state.vaultCacheReady = false;
        showAuthView('login');
        resetSearch();
        // The core also sends this when the vault it held turned out locked: the account may
        // still be signed in, and then only the unlock form leads on.
        if (state.termsAccepted) checkBwStatus().catch(ignore);
      }),
      listen(THEME_CHANGED_EVENT, (event) => {
        const theme = event?.payload?.theme;
        if (isTheme(theme)) applyTheme(normalizeTheme(theme));
      }),
      currentWindow.listen('overlay-shown', () => {
        requestFrame(() => {
          focusSearchInput(true);
          updateSearchPlaceholder();
        });
      }),
      currentWindow.listen('overlay-hidden', () => resetSearch()),
      currentWindow.onFocusChanged((event) => {
        if (event?.payload !== false || !isSearchActive()) return;
        currentWindow.hide().catch(ignore);
        resetSearch();
      }),
    ];
    return Promise.allSettled(subscriptions);
  }

  function attachDragRegions() {
    for (const region of doc.querySelectorAll('.drag-edge, .drag-header')) {
      region.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) return;
        currentWindow.startDragging().catch(ignore);
      });
    }
  }

  // ------------------------------------------------------------ start-up

  async function startSequence() {
    try {
      try {
        const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
        state.windowWidth = size.width / (Number(scale) || 1);
      } catch {
        state.windowWidth = null;
      }
      await loadAppFlags();
      state.termsAccepted = await checkTermsAccepted();
      if (state.termsAccepted) {
        el.clientId.focus();
        await checkBwStatus();
      } else {
        await openTermsScreen();
      }
    } finally {
      scheduleResize();
    }
  }

  // Runs start-up; resolves once the handlers are attached and the start sequence has ended.
  function start() {
    notice = createInlineNotice(el.banner, { defaultDurationMs: OVERLAY_NOTICE_MS });
    setShown(el.unlockForm, false);
    setShown(el.loginForm, true);
    loadStoredTheme();
    const sequence = startSequence();
    attachDragRegions();
    win.addEventListener('keydown', onKeyDown, { signal });
    attachThemeListeners();
    watchWindowSurface();
    const events = attachEvents();
    el.loginForm.addEventListener('submit', (event) => {
      onLoginSubmit(event).catch(ignore);
    });
    el.unlockForm.addEventListener('submit', (event) => {
      onUnlockSubmit(event).catch(ignore);
    });
    el.searchInput.addEventListener('input', onSearchInput);
    el.searchInput.addEventListener('focus', updateSearchPlaceholder);
    el.searchInput.addEventListener('blur', updateSearchPlaceholder);
    doc.addEventListener('visibilitychange', updateSearchPlaceholder, { signal });
    return Promise.all([sequence, events]);
  }

  // Ends the page: its window-wide listeners, timers and animation.
  function dispose() {
    lifetime.abort();
    stopTipTimer();
    stopTotpTimer();
    clearDebounce();
    animation.token += 1;
    animation.frame?.();
  }

  return {
    start,
    dispose,
    state,
    // For tests and for a future page that wants to drive the overlay.
    ensureVaultCache,
    routeAuthError,
    applyBwStatus,
    checkBwStatus,
    resetSearch,
    runSearch,
    measureTargetHeight,
    get notice() {
      return notice;
    },
  };
}
