// The colour theme. The theme is a page-side setting: the settings page stores and announces it, all three pages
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
