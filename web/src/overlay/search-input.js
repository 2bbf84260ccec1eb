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
  // The search of the text in the box, from its keystroke until its results (or their absence)
  // are on show; keys and clicks that act on results wait for it.
  let awaitedSearch = null;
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
      !state.cacheLoading &&
      isShown(el.resultsView) &&
      doc.activeElement === input &&
      normalizeQuery(input.value) === ''
    );
  }

  function onTipTick() {
    if (!tipsMayRotate()) {
      stopTipTimer();
      state.tipIndex = 0;
      if (!el.searchInput.disabled && !state.cacheLoading) el.searchInput.placeholder = IDLE_PLACEHOLDER;
      return;
    }
    state.tipIndex = (state.tipIndex + 1) % searchTips.length;
    el.searchInput.placeholder = searchTips[state.tipIndex];
  }

  function updateSearchPlaceholder() {
    const input = el.searchInput;
    if (input.disabled || state.cacheLoading) {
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

  // While the cache is prepared the box says so, but stays open: what is typed meanwhile is
  // kept and searched once the cache is in.
  function setCacheLoading(loading) {
    state.cacheLoading = loading;
    el.searchInput.setAttribute('aria-busy', loading ? 'true' : 'false');
    updateSearchPlaceholder();
    if (!loading) {
      focusSearchInput(false);
      updateSearchPlaceholder();
    }
  }

  function markSearchAwaited() {
    if (awaitedSearch) return;
    let settle;
    const promise = new Promise((resolve) => {
      settle = resolve;
    });
    awaitedSearch = { promise, settle };
  }

  // The box's text has its results on show, or has none to wait for.
  function settleSearch() {
    const awaited = awaitedSearch;
    awaitedSearch = null;
    awaited?.settle();
  }

  // A promise of the box's results while they are still to come, else null.
  function awaitedResults() {
    return awaitedSearch ? awaitedSearch.promise : null;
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
      nextSearchSeq();
      page.clearResults();
      settleSearch();
      return;
    }
    // The rows of an earlier text are neither acted on nor left in sight.
    page.clearResults();
    markSearchAwaited();
    if (!state.vaultCacheReady) {
      page.showResultsMessage('Preparing vault cache...');
      const seq = nextSearchSeq();
      debounceTimer = win.setTimeout(() => {
        debounceTimer = null;
        if (seq !== state.searchSeq) return;
        if (!state.termsAccepted) {
          settleSearch();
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
        settleSearch();
        openTermsUnlessPending();
        return;
      }
      runSearch(query, seq);
    }, SEARCH_DEBOUNCE_MS);
  }

  // An answer counts only for the newest request, and only while the box still holds its text:
  // one that comes after the box was emptied, reset or hidden changes nothing.
  function isCurrentSearch(query, seq) {
    return seq === state.searchSeq && normalizeQuery(el.searchInput.value) === query;
  }

  async function runSearch(query, seq) {
    let results;
    try {
      results = await invokeCommand('vault_search', { query, limit: SEARCH_LIMIT });
    } catch (error) {
      if (!isCurrentSearch(query, seq)) return;
      settleSearch();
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
    if (!isCurrentSearch(query, seq)) return;
    page.renderResults(Array.isArray(results) ? results : []);
    settleSearch();
  }

  Object.assign(page, {
    awaitedResults,
    clearDebounce,
    focusSearchInput,
    nextSearchSeq,
    onSearchInput,
    runSearch,
    setCacheLoading,
    settleSearch,
    stopTipTimer,
    updateSearchPlaceholder,
  });
}
