// The list of results: rows with icons and subtitles, the selection, clearing and messages.

import { createCardBrandIcon, createTypeIcon } from './icons.js';
import {
  CVV_MASK,
  faviconAddress,
  iconHostOf,
  initialOf,
  isCardItem,
  resultCountText,
  resultSubtitle,
} from './results-format.js';
import { MIN_QUERY_LENGTH } from './overlay-constants.js';

export function installResultsList(page) {
  const { doc, el, state, rowResults } = page;
  function showResultsMessage(text) {
    const box = doc.createElement('div');
    box.className = 'results-empty';
    box.textContent = String(text ?? '');
    el.resultsList.replaceChildren(box);
    rowResults.clear();
    el.searchMeta.textContent = state.countMark;
    page.scheduleResize();
  }

  function updateResultCount(count) {
    el.searchMeta.textContent = resultCountText(count, state.countMark);
  }

  function clearResults() {
    page.stopTotpTimer();
    state.renderGeneration += 1;
    state.totpCodes.clear();
    el.resultsList.replaceChildren();
    rowResults.clear();
    updateResultCount(0);
    state.currentResults = [];
    state.selectedIndex = 0;
    state.firstCodes = null;
    page.updateSearchPlaceholder();
    page.scheduleResize();
  }

  function resetSearch() {
    page.clearDebounce();
    // A search still under way answers a text that is gone.
    page.nextSearchSeq();
    el.searchInput.value = '';
    clearResults();
    page.settleSearch();
    page.updateSearchPlaceholder();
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
    const host = iconHostOf(result);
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

  function buildRow(result) {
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
    // The keyboard stays in the search box: a row is never focused, by Tab or by the pointer, so
    // Enter always copies the highlighted row. The list's click handler copies the row.
    row.tabIndex = -1;
    row.addEventListener('mousedown', (event) => event.preventDefault());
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
    page.stopTotpTimer();
    state.currentResults = results;
    state.selectedIndex = 0;
    state.totpCodes.clear();
    el.resultsList.replaceChildren();
    rowResults.clear();
    updateResultCount(results.length);
    results.forEach((result) => {
      const row = buildRow(result);
      rowResults.set(row, result);
      el.resultsList.append(row);
    });
    renderSelection();
    page.scheduleResize();
    state.renderGeneration += 1;
    // Ctrl+T pressed before the rows' first codes came waits for them.
    state.firstCodes = page.refreshTotpCodes(state.renderGeneration);
  }

  Object.assign(page, {
    clearResults,
    renderResults,
    renderSelection,
    resetSearch,
    resultRows,
    showResultsMessage,
    updateResultCount,
  });
}
