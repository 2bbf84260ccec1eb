// The terms page: the licence and privacy text, whether the current version is accepted, and
// Agree, Disagree and Close. Until the terms are accepted, closing the window ends the program.
//
// `services`: invokeCommand(cmd, args), emit(event, payload), openUrl(url) and currentWindow
// (listen, onCloseRequested).
import {
  DEFAULT_NOTICE_DURATION_MS,
  TERMS_EFFECTIVE_DATE,
  TERMS_VERSION,
  applyThemeTo,
  createInlineNotice,
  readStoredTheme,
  themeFromStorageEvent,
} from '../inline-notice.js';
import { formatAcceptedAt } from './accepted-at.js';

export const SAVE_FAILED_TEXT = 'Failed to save acceptance.';
const NOT_ACCEPTED = Object.freeze({ accepted: false, accepted_at: null });

function ignore() {}

export function saveErrorText(rejection) {
  if (typeof rejection === 'string') return rejection.trim() || SAVE_FAILED_TEXT;
  if (rejection && typeof rejection === 'object' && rejection.message) return String(rejection.message);
  return SAVE_FAILED_TEXT;
}

export function createTermsPage(services, win = window) {
  const doc = win.document;
  const { invokeCommand, emit, openUrl, currentWindow } = services;
  const byId = (id) => doc.getElementById(id);
  const el = {
    effectiveDate: byId('terms-effective-date'),
    accepted: byId('terms-accepted'),
    error: byId('terms-error'),
    close: byId('terms-close'),
    disagree: byId('terms-disagree'),
    agree: byId('terms-agree'),
  };
  const isWindows = String(win.navigator?.userAgent ?? '')
    .toLowerCase()
    .includes('windows');
  let notice = null;
  const lifetime = new AbortController();
  const { signal } = lifetime;

  const setShown = (element, shown) => element.classList.toggle('is-hidden', !shown);

  function applyTheme(theme) {
    applyThemeTo(doc, theme);
  }

  async function getAcceptanceStatus() {
    try {
      const status = await invokeCommand('terms_get_acceptance_status', { version: TERMS_VERSION });
      if (status && typeof status === 'object') return status;
      return NOT_ACCEPTED;
    } catch {
      return NOT_ACCEPTED;
    }
  }

  async function renderAcceptance() {
    const status = await getAcceptanceStatus();
    if (status.accepted === true) {
      setShown(el.close, true);
      el.agree.disabled = true;
      setShown(el.agree, false);
      const at = status.accepted_at;
      el.accepted.textContent = `Already accepted on ${
        at === null || at === undefined || at === '' ? 'unknown date' : formatAcceptedAt(String(at))
      }`;
      setShown(el.accepted, true);
    } else {
      setShown(el.close, false);
      el.agree.disabled = false;
      setShown(el.agree, true);
      el.agree.focus();
      el.accepted.textContent = '';
      setShown(el.accepted, false);
    }
  }

  async function onAgree() {
    notice.hide();
    try {
      await invokeCommand('terms_accept_and_continue', { version: TERMS_VERSION });
    } catch (error) {
      notice.show(saveErrorText(error), { variant: 'error' });
    }
  }

  async function onDisagree() {
    notice.hide();
    try {
      await invokeCommand('terms_clear_acceptance');
      await Promise.resolve(emit('terms-cleared', null)).catch(ignore);
    } catch {
      // The program ends all the same.
    }
    await invokeCommand('quit_app').catch(ignore);
  }

  function dismissIfAccepted() {
    invokeCommand('terms_dismiss_if_accepted').catch(ignore);
  }

  // A close from the title bar: an accepted window closes; otherwise the program ends, and the
  // acceptance (if any was stored meanwhile) is cleared first.
  async function onCloseRequested(event) {
    const status = await getAcceptanceStatus();
    if (status.accepted === true) return;
    event.preventDefault();
    await invokeCommand('terms_clear_acceptance').catch(ignore);
    await invokeCommand('quit_app').catch(ignore);
  }

  function onKeyDown(event) {
    if (event.key === ',' && (event.metaKey || (event.ctrlKey && isWindows))) {
      event.preventDefault();
      invokeCommand('open_settings').catch(ignore);
      return;
    }
    if (event.key === 'Escape') dismissIfAccepted();
  }

  function start() {
    notice = createInlineNotice(el.error, { defaultDurationMs: DEFAULT_NOTICE_DURATION_MS });
    applyTheme(readStoredTheme(win.localStorage));
    el.effectiveDate.textContent = TERMS_EFFECTIVE_DATE;
    const first = renderAcceptance();
    const opened = Promise.resolve(
      currentWindow.listen('terms-window-opened', () => {
        renderAcceptance().catch(ignore);
      }),
    ).catch(ignore);
    const hook = Promise.resolve(currentWindow.onCloseRequested(onCloseRequested)).catch(ignore);
    el.agree.addEventListener('click', () => {
      onAgree().catch(ignore);
    });
    el.disagree.addEventListener('click', () => {
      onDisagree().catch(ignore);
    });
    el.close.addEventListener('click', dismissIfAccepted);
    win.addEventListener('keydown', onKeyDown, { signal });
    win.addEventListener(
      'storage',
      (event) => {
        const theme = themeFromStorageEvent(event);
        if (theme !== undefined) applyTheme(theme);
      },
      { signal },
    );
    for (const link of doc.querySelectorAll('.terms-outside-link')) {
      link.addEventListener('click', (event) => {
        event.preventDefault();
        Promise.resolve(openUrl(link.href)).catch(ignore);
      });
    }
    return Promise.all([first, opened, hook]);
  }

  // Ends the page's window-wide listeners (a page lives as long as its window; tests start many).
  function dispose() {
    lifetime.abort();
  }

  return { start, dispose, renderAcceptance };
}
