// One-time codes on the result rows, refreshed as each one expires.

import { CVV_MASK, isCardItem, splitTotpCode, totpRefreshDelay } from './results-format.js';

export function installTotpRefresh(page) {
  const { win, state, rowResults } = page;
  const { invokeCommand } = page.services;
  let totpTimer = null;

  function stopTotpTimer() {
    if (totpTimer !== null) {
      win.clearTimeout(totpTimer);
      totpTimer = null;
    }
  }

  function showTotpSlots(entries) {
    state.totpCodes.clear();
    let next = null;
    for (const row of page.resultRows()) {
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
    if (!page.isSearchActive() || state.currentResults.length === 0) {
      stopTotpTimer();
      return;
    }
    const itemIds = page
      .resultRows()
      .filter((row) => !isCardItem(rowResults.get(row)))
      .map((row) => String(rowResults.get(row)?.id ?? ''))
      .filter((id) => id !== '');
    if (itemIds.length === 0) {
      stopTotpTimer();
      return;
    }
    let reply;
    try {
      reply = await invokeCommand('vault_totp_codes', { itemIds });
    } catch {
      reply = null;
    }
    if (generation !== state.renderGeneration) return;
    if (!Array.isArray(reply)) {
      // No retry: the codes stay hidden until the next render.
      showTotpSlots(null);
      page.scheduleResize();
      stopTotpTimer();
      return;
    }
    const entries = new Map();
    for (const entry of reply) {
      if (entry && typeof entry === 'object') entries.set(String(entry.itemId ?? ''), entry);
    }
    const next = showTotpSlots(entries);
    page.scheduleResize();
    stopTotpTimer();
    if (next !== null) {
      totpTimer = win.setTimeout(() => {
        totpTimer = null;
        refreshTotpCodes(generation);
      }, next);
    }
  }

  Object.assign(page, { refreshTotpCodes, stopTotpTimer });
}
