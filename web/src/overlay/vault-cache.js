// The vault cache: one refresh at a time, the search that waited for it started once it is in.

import { cleanErrorMessage } from './messages.js';
import { normalizeQuery } from './results-format.js';
import { OVERLAY_NOTICE_MS, SYNC_FALLBACK_NOTICE, MIN_QUERY_LENGTH } from './overlay-constants.js';

export function installVaultCache(page) {
  const { el, state } = page;
  const { invokeCommand } = page.services;

  // ------------------------------------------------------------ vault cache

  async function loadVaultCache() {
    const first = !state.vaultCacheReady;
    if (first) {
      page.setCacheLoading(true);
      if (el.searchInput.value.trim().length >= MIN_QUERY_LENGTH) {
        page.showResultsMessage('Preparing vault cache...');
      }
    }
    let loaded = false;
    try {
      const reply = await invokeCommand('vault_refresh');
      state.vaultCacheReady = true;
      const warning = reply?.sync_warning;
      if (reply?.stale_data_used === true && typeof warning === 'string' && warning !== '') {
        page.hideNotice();
        if (!(await page.sendSystemNotification(SYNC_FALLBACK_NOTICE))) {
          page.notice?.show(SYNC_FALLBACK_NOTICE, { variant: 'info', durationMs: OVERLAY_NOTICE_MS });
        }
      } else {
        page.hideNotice();
      }
      loaded = true;
    } catch (error) {
      state.vaultCacheReady = false;
      const text = cleanErrorMessage(error, 'Failed to load vault cache.');
      // Routing first: a view change hides the page.notice, and the message must stay in sight.
      page.routeAuthError(text);
      page.reportMessage(text, 'error');
    } finally {
      state.pendingCacheLoad = null;
      if (first) page.setCacheLoading(false);
    }
    const query = normalizeQuery(el.searchInput.value);
    if (loaded && state.termsAccepted && query.length >= MIN_QUERY_LENGTH) {
      const seq = page.nextSearchSeq();
      page.showResultsMessage('Searching...');
      page.runSearch(query, seq);
    } else {
      // No search follows: what waited for the box's results finds none.
      page.settleSearch();
    }
    return loaded;
  }

  // One refresh at a time: overlapping callers share the load in progress.
  function ensureVaultCache() {
    if (!state.pendingCacheLoad) state.pendingCacheLoad = loadVaultCache();
    return state.pendingCacheLoad;
  }

  Object.assign(page, { ensureVaultCache });
}
