// The pages' one road to the core and the shell: every command, event and window service goes
// through here. Also the terms constants, the product links, the inline notice and the pieces of
// the colour theme that all three pages share.
import './inline-notice.css';

export const TERMS_VERSION = '2026-02-16';
export const TERMS_EFFECTIVE_DATE = 'February 16, 2026';
export const PRODUCT_SITE_URL = 'https://brisko.app';
export const CHANGELOG_URL = `${PRODUCT_SITE_URL}/changelog`;
export const DEFAULT_NOTICE_DURATION_MS = 15000;

const SHELL_MISSING = 'The Brisko shell is not available in this page.';

function shell() {
  return window.__BRISKO__;
}

function withShell(use) {
  const s = shell();
  return s ? use(s) : Promise.reject(SHELL_MISSING);
}

// Resolves with the command's JSON reply; rejects with the rejection value exactly as sent.
export function invokeCommand(cmd, args = {}, options = undefined) {
  return withShell((s) => s.invoke(cmd, args, options));
}

// Listens for a named event from any sender; resolves with a function that ends the listening.
export function listen(event, handler) {
  return withShell((s) => s.listen(event, handler));
}

export function emit(event, payload = null) {
  return withShell((s) => s.emit(event, payload));
}

export class LogicalSize {
  constructor(width, height) {
    this.type = 'Logical';
    this.width = width;
    this.height = height;
  }
}

// The calling page's own window.
export function getCurrentWindow() {
  const s = shell();
  if (!s) throw new Error(SHELL_MISSING);
  return s.window;
}

export function openUrl(url) {
  return withShell((s) => s.opener.openUrl(url));
}

export function writeClipboardText(text) {
  return withShell((s) => s.clipboard.writeText(text));
}

export function getVersion() {
  return withShell((s) => s.app.getVersion());
}

export const launchAtLogin = {
  enable: () => withShell((s) => s.autostart.enable()),
  disable: () => withShell((s) => s.autostart.disable()),
  isEnabled: () => withShell((s) => s.autostart.isEnabled()),
};

// Turns a container into a notice area; returns {show, hide}.
export function createInlineNotice(container, options = {}) {
  const defaultDurationMs = options.defaultDurationMs ?? DEFAULT_NOTICE_DURATION_MS;
  let timer = null;
  let generation = 0;

  container.classList.add('inline-notice', 'is-hidden');
  const doc = container.ownerDocument;
  const message = doc.createElement('span');
  message.className = 'inline-notice__message';
  const dismiss = doc.createElement('button');
  dismiss.className = 'inline-notice__dismiss';
  dismiss.type = 'button';
  dismiss.setAttribute('aria-label', 'Dismiss message');
  dismiss.textContent = '\u00d7';
  container.replaceChildren(message, dismiss);

  function clearTimer() {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
  }

  // Hides without touching the generation: the auto-hide of the show that is still current.
  function conceal() {
    clearTimer();
    message.textContent = '';
    container.classList.add('is-hidden');
    container.classList.remove('is-error');
    container.setAttribute('role', 'status');
  }

  function hide() {
    generation += 1;
    conceal();
  }

  function show(text, showOptions = {}) {
    const trimmed = String(text ?? '').trim();
    if (!trimmed) {
      hide();
      return;
    }
    generation += 1;
    const mine = generation;
    clearTimer();
    const isError = showOptions.variant === 'error';
    message.textContent = trimmed;
    container.classList.remove('is-hidden');
    container.classList.toggle('is-error', isError);
    container.setAttribute('role', isError ? 'alert' : 'status');
    container.setAttribute('aria-live', 'polite');
    const duration = showOptions.durationMs ?? defaultDurationMs;
    if (duration > 0) {
      timer = setTimeout(() => {
        timer = null;
        if (generation === mine) conceal();
      }, duration);
    }
  }

  dismiss.addEventListener('click', (event) => {
    event.preventDefault();
    hide();
  });
  return { show, hide };
}

// ---------------------------------------------------------------- colour theme
// The theme is a page-side setting: the settings page stores and announces it, all three pages
// follow it. Each page wires its own handlers from these pieces.

export const THEME_STORAGE_KEY = 'brisko.theme';
export const THEME_CHANNEL_NAME = 'brisko-theme';
export const THEME_CHANGED_EVENT = 'theme-changed';
export const THEMES = Object.freeze(['light', 'dark', 'system']);
export const DEFAULT_THEME = 'system';

export function isTheme(value) {
  return THEMES.includes(value);
}

// Anything but the three values, an absent key included, reads as "system".
export function normalizeTheme(value) {
  return isTheme(value) ? value : DEFAULT_THEME;
}

export function readStoredTheme(storage) {
  try {
    return normalizeTheme(storage ? storage.getItem(THEME_STORAGE_KEY) : null);
  } catch {
    return DEFAULT_THEME;
  }
}

// Shows a theme on a document: the mark `data-theme` on the body (and on the document element
// where `markRoot` asks for it) and the document's `color-scheme`.
export function applyThemeTo(doc, theme, { markRoot = false } = {}) {
  const value = normalizeTheme(theme);
  const targets = markRoot ? [doc.body, doc.documentElement] : [doc.body];
  for (const element of targets) {
    if (!element) continue;
    if (value === 'system') {
      element.removeAttribute('data-theme');
    } else {
      element.setAttribute('data-theme', value);
    }
  }
  doc.documentElement.style.colorScheme = value === 'system' ? 'light dark' : value;
  return value;
}

// The broadcast channel for theme changes, or null where the page runtime has none.
export function openThemeChannel(scope = globalThis) {
  const Channel = scope.BroadcastChannel;
  if (typeof Channel !== 'function') return null;
  try {
    return new Channel(THEME_CHANNEL_NAME);
  } catch {
    return null;
  }
}

// The theme carried by a page-storage change of the theme key, or undefined for any other key.
// A removed key (or a cleared storage) reads as "system".
export function themeFromStorageEvent(event) {
  if (event.key !== null && event.key !== THEME_STORAGE_KEY) return undefined;
  return normalizeTheme(event.key === null ? null : event.newValue);
}
