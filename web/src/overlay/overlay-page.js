// The overlay page: sign-in with an API key, unlock, the vault cache, and the search with its
// result rows, one-time codes, keys, copying and the window height.
//
// Everything the page reaches outside its document comes in `services`, so that tests can drive
// the page against a fake shell:
//   invokeCommand(cmd, args), listen(event, handler), currentWindow (show, hide, setFocus,
//   innerSize, scaleFactor, setSize, listen, onFocusChanged), openUrl(url),
//   writeClipboardText(text), LogicalSize.
// The edges and the header move the window through the shell's own drag regions
// (data-brisko-drag-region), one drag a press.
import {
  THEME_CHANGED_EVENT,
  applyThemeTo,
  createInlineNotice,
  isTheme,
  normalizeTheme,
  openThemeChannel,
  readStoredTheme,
  themeFromStorageEvent,
} from '../inline-notice.js';
import {
  OVERLAY_NOTICE_MS,
  AUTH_TITLE,
  DEFAULT_COUNT_MARK,
  DEV_COUNT_MARK,
  FRAME_FALLBACK_MS,
  ignore,
} from './overlay-constants.js';
import { installCopyKeys } from './copy-keys.js';
import { installResultsList } from './results-list.js';
import { installSearchInput } from './search-input.js';
import { installSignIn } from './sign-in.js';
import { installTotpRefresh } from './totp-refresh.js';
import { installVaultCache } from './vault-cache.js';
import { installWindowResize } from './window-resize.js';

export * from './overlay-constants.js';

export function createOverlayPage(services, win = window) {
  const doc = win.document;
  const { invokeCommand, listen, currentWindow } = services;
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
    cacheLoading: false,
    countMark: DEFAULT_COUNT_MARK,
    tipIndex: 0,
    isMac: userAgent.includes('mac'),
    isWindows: userAgent.includes('windows'),
    currentTheme: 'system',
    // Search and results.
    currentResults: [],
    selectedIndex: 0,
    totpCodes: new Map(),
    firstCodes: null,
    renderGeneration: 0,
    searchSeq: 0,
    faviconCache: new Map(),
    windowWidth: null,
  };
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
  const sleep = (ms) => new Promise((resolve) => win.setTimeout(resolve, ms));

  // One page state for every module; each adds the functions the others call.
  const page = { win, doc, el, state, services, rowResults, signal, notice: null };
  Object.assign(page, { isShown, setShown, requestFrame, sleep });
  installSignIn(page);
  installVaultCache(page);
  installSearchInput(page);
  installResultsList(page);
  installTotpRefresh(page);
  installCopyKeys(page);
  installWindowResize(page);

  // ------------------------------------------------------------ flags and placeholder

  async function loadAppFlags() {
    let debug;
    try {
      debug = (await invokeCommand('app_get_flags'))?.debug === true;
    } catch {
      debug = false;
    }
    state.countMark = debug ? DEV_COUNT_MARK : DEFAULT_COUNT_MARK;
    if (el.authTitle) el.authTitle.textContent = debug ? `${AUTH_TITLE} [DEV]` : AUTH_TITLE;
    page.updateResultCount(rowResults.size);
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
    await page.showOwnWindow();
    page.hideNotice();
    await page.checkBwStatus();
    if (!(await page.checkTermsAccepted())) {
      state.termsAccepted = false;
      page.reportMessage('Failed to verify terms acceptance.', 'error');
      page.openTermsScreen();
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
        page.resetSearch();
      }),
      listen('bw-logged-out', () => {
        state.vaultCacheReady = false;
        page.showAuthView('login');
        page.resetSearch();
        // The core also sends this when the vault it held turned out locked: the account may
        // still be signed in, and then only the unlock form leads on.
        if (state.termsAccepted) page.checkBwStatus().catch(ignore);
      }),
      listen(THEME_CHANGED_EVENT, (event) => {
        const theme = event?.payload?.theme;
        if (isTheme(theme)) applyTheme(normalizeTheme(theme));
      }),
      currentWindow.listen('overlay-shown', () => {
        requestFrame(() => {
          page.focusSearchInput(true);
          page.updateSearchPlaceholder();
        });
      }),
      currentWindow.listen('overlay-hidden', () => page.resetSearch()),
      currentWindow.onFocusChanged((event) => {
        if (event?.payload !== false || !page.isSearchActive()) return;
        currentWindow.hide().catch(ignore);
        page.resetSearch();
      }),
    ];
    return Promise.allSettled(subscriptions);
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
      state.termsAccepted = await page.checkTermsAccepted();
      if (state.termsAccepted) {
        el.clientId.focus();
        await page.checkBwStatus();
      } else {
        await page.openTermsScreen();
      }
    } finally {
      page.scheduleResize();
    }
  }

  // Runs start-up; resolves once the handlers are attached and the start sequence has ended.
  function start() {
    page.notice = createInlineNotice(el.banner, { defaultDurationMs: OVERLAY_NOTICE_MS });
    setShown(el.unlockForm, false);
    setShown(el.loginForm, true);
    loadStoredTheme();
    const sequence = startSequence();
    win.addEventListener('keydown', page.onKeyDown, { signal });
    attachThemeListeners();
    page.watchWindowSurface();
    const events = attachEvents();
    el.loginForm.addEventListener('submit', (event) => {
      page.onLoginSubmit(event).catch(ignore);
    });
    el.unlockForm.addEventListener('submit', (event) => {
      page.onUnlockSubmit(event).catch(ignore);
    });
    el.resultsList.addEventListener('click', page.onResultsClick);
    // A dismissed notice hands the keyboard back to the search box.
    el.banner.addEventListener('click', () => page.focusSearchInput(true));
    el.searchInput.addEventListener('input', page.onSearchInput);
    el.searchInput.addEventListener('focus', page.updateSearchPlaceholder);
    el.searchInput.addEventListener('blur', page.updateSearchPlaceholder);
    doc.addEventListener('visibilitychange', page.updateSearchPlaceholder, { signal });
    return Promise.all([sequence, events]);
  }

  // Ends the page: its window-wide listeners, timers and animation.
  function dispose() {
    lifetime.abort();
    page.stopTipTimer();
    page.stopTotpTimer();
    page.clearDebounce();
    page.stopResize();
  }

  return {
    start,
    dispose,
    state,
    // For tests and for a future page that wants to drive the overlay.
    ensureVaultCache: page.ensureVaultCache,
    routeAuthError: page.routeAuthError,
    applyBwStatus: page.applyBwStatus,
    checkBwStatus: page.checkBwStatus,
    resetSearch: page.resetSearch,
    runSearch: page.runSearch,
    measureTargetHeight: page.measureTargetHeight,
    get notice() {
      return page.notice;
    },
  };
}
