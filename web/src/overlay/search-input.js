// The search input: its placeholder and rotating tips, the debounce and the search it starts.

import { cleanErrorMessage, isSessionNotice, searchTipsFor } from './messages.js';
import { normalizeQuery } from './results-format.js';
import {
  TIP_ROTATION_MS,
  IDLE_PLACEHOLDER,
  SYNCING_PLACEHOLDER,
  MIN_QUERY_LENGTH,
  SEARCH_DEBOUNCE_MS,
  SEARCH_LIMIT,
} from './overlay-constants.js';
import { ignore } from './overlay-constants.js';

export function installSearchInput(page) {
  const { win, doc, el, state, isShown } = page;
  const { invokeCommand } = page.services;
  const searchTips = searchTipsFor(state.isMac);
  let tipTimer = null;
  let debounceTimer = null;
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
    if (!state.termsScreenPending) page.openTermsScreen();
  }

  function onSearchInput() {
    const query = normalizeQuery(el.searchInput.value);
    updateSearchPlaceholder();
    clearDebounce();
    if (query.length < MIN_QUERY_LENGTH) {
      page.clearResults();
      return;
    }
    if (!state.vaultCacheReady) {
      page.showResultsMessage('Preparing vault cache...');
      const seq = nextSearchSeq();
      debounceTimer = win.setTimeout(() => {
        debounceTimer = null;
        if (seq !== state.searchSeq) return;
        if (!state.termsAccepted) {
          openTermsUnlessPending();
          return;
        }
        page.ensureVaultCache();
      }, SEARCH_DEBOUNCE_MS);
      return;
    }
    page.showResultsMessage('Searching...');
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
      page.routeAuthError(text);
      if (isSessionNotice(text)) {
        page.hideNotice();
        page.clearResults();
        page.sendSystemNotification(text).catch(ignore);
        return;
      }
      page.showResultsMessage(text);
      return;
    }
    if (seq !== state.searchSeq || normalizeQuery(el.searchInput.value) !== query) return;
    page.renderResults(Array.isArray(results) ? results : []);
  }

  Object.assign(page, {
    clearDebounce,
    focusSearchInput,
    onSearchInput,
    runSearch,
    setSearchDisabled,
    stopTipTimer,
    updateSearchPlaceholder,
  });
}
