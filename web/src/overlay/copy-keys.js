// Copying from the selected result, the keyboard shortcuts and the dismissal after a copy.

import { cleanErrorMessage } from './messages.js';
import { isCardItem, normalizeItemUrl } from './results-format.js';
import { ignore } from './overlay-constants.js';

export function installCopyKeys(page) {
  const { doc, el, state, isShown } = page;
  const { invokeCommand, currentWindow, openUrl, writeClipboardText } = page.services;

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
    // Routing first: a view change hides the page.notice, and the message must stay in sight.
    page.routeAuthError(text);
    page.reportMessage(text, 'error');
    await page.showOwnWindow();
    page.focusSearchInput(true);
  }

  // The common end of every copy: clipboard, empty search, overlay dismissed.
  async function copyText(text, fallback) {
    page.hideNotice();
    try {
      await writeClipboardText(text);
    } catch (error) {
      await reportCopyFailure(cleanErrorMessage(error, fallback));
      return;
    }
    page.resetSearch();
    await dismissAfterCopy();
  }

  async function copySelectedSecret() {
    if (!(await page.requireTermsAccepted())) return;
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
    if (!isCardItem(selectedResult())) await state.firstCodes;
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

  // A key pressed while the box's text still waits for its results acts on those results once
  // they are in (on their first row), never on the rows of an earlier text; the last such key
  // wins.
  let queuedOperation = null;
  function runOnResults(operation) {
    const awaited = page.awaitedResults();
    if (!awaited) {
      operation().catch(ignore);
      return;
    }
    const alreadyWaiting = queuedOperation !== null;
    queuedOperation = operation;
    if (alreadyWaiting) return;
    awaited.then(() => {
      const queued = queuedOperation;
      queuedOperation = null;
      queued().catch(ignore);
    });
  }

  const resultsAwaited = () => isShown(el.resultsView) && page.awaitedResults() !== null;

  function handleCopyShortcut(event) {
    if (!hasSelection() && !resultsAwaited()) return false;
    const chord = state.isMac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
    if (!chord || event.altKey || event.shiftKey) return false;
    const key = String(event.key ?? '').toLowerCase();
    let operation;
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
    runOnResults(operation);
    return true;
  }

  function handleResultNavigation(event) {
    if (event.key === 'Enter' && resultsAwaited()) {
      event.preventDefault();
      runOnResults(copySelectedSecret);
      return true;
    }
    if (!isShown(el.resultsView) || state.currentResults.length === 0) return false;
    const count = state.currentResults.length;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      state.selectedIndex = (state.selectedIndex + 1) % count;
      page.renderSelection();
      return true;
    }
    if (event.key === 'ArrowUp') {
      event.preventDefault();
      state.selectedIndex = (state.selectedIndex - 1 + count) % count;
      page.renderSelection();
      return true;
    }
    if (event.key === 'Enter') {
      event.preventDefault();
      runOnResults(copySelectedSecret);
      return true;
    }
    return false;
  }

  // A click on the list while the box's results are still to come copies their first row, as
  // Enter does; a click on a row copies that row.
  function onResultsClick(event) {
    const row = event.target?.closest?.('.result-item');
    if (row && !page.awaitedResults()) {
      state.selectedIndex = page.resultRows().indexOf(row);
      page.renderSelection();
      runOnResults(copySelectedSecret);
    } else if (resultsAwaited()) {
      runOnResults(copySelectedSecret);
    }
    page.focusSearchInput(true);
  }

  function sendQuietly(command) {
    invokeCommand(command).catch(ignore);
  }

  function onKeyDown(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      page.resetSearch();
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

  Object.assign(page, { copySelectedSecret, isSearchActive, onKeyDown, onResultsClick });
}
