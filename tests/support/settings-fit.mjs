// Whether the settings window fits the notices it can show, measured inside its page the same way
// in WebKitGTK (tests/e2e) and in Blink (tests/blink): with a notice on show, its text is swapped
// for each of the longest texts, in each font, and put back afterwards.

// The longest texts the settings page can show in its notice: its own and the core's hotkey,
// timeout and session texts.
export const SETTINGS_NOTICES = [
  'Hotkey must include at least two modifier keys and one non-modifier key.',
  'Failed to save hotkey preference: Permission denied (os error 13)',
  'Default hotkey is unavailable. Try a different key combination.',
  'Unable to save this hotkey. Try a different key combination.',
  'Sync failed. Continuing with available vault data.',
  'Unable to save timeout. Please try again.',
  'Vault is locked or session expired',
];

// DejaVu Sans is the desktop's default; Liberation Sans has Arial's metrics, close to Segoe UI's.
export const FONTS = ['DejaVu Sans', 'Liberation Sans'];

// The body of an async function run in the settings page: one figure per font and text.
export function settingsFitBody(texts = SETTINGS_NOTICES, fonts = FONTS) {
  return `
    const texts = ${JSON.stringify(texts)};
    const fonts = ${JSON.stringify(fonts)};
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const notice = document.getElementById('settings-error');
    const message = notice.querySelector('.inline-notice__message');
    const shown = message.textContent;
    const out = [];
    try {
      for (const font of fonts) {
        document.documentElement.style.setProperty('--ui-font', "'" + font + "'");
        for (const text of texts) {
          message.textContent = text;
          await frame();
          const cards = [...document.querySelectorAll('.settings-card')];
          const lineHeight = parseFloat(getComputedStyle(message).lineHeight);
          out.push({
            font,
            text,
            cardsBottom: Math.ceil(cards[cards.length - 1].getBoundingClientRect().bottom),
            windowHeight: window.innerHeight,
            pageHeight: document.documentElement.scrollHeight,
            noticeHeight: Math.round(notice.getBoundingClientRect().height),
            noticeClipped: notice.scrollHeight > notice.clientHeight,
            lines: Math.round(message.getBoundingClientRect().height / lineHeight),
          });
        }
      }
    } finally {
      document.documentElement.style.removeProperty('--ui-font');
      message.textContent = shown;
    }
    return out;`;
}

// The faults among the figures, as sentences.
export function settingsFitFaults(figures, where) {
  const faults = [];
  for (const f of figures) {
    const at = `${where}, ${f.font}: "${f.text}"`;
    if (f.cardsBottom > f.windowHeight) faults.push(`the cards end at ${f.cardsBottom} of ${f.windowHeight} (${at})`);
    if (f.pageHeight > f.windowHeight) faults.push(`the page is ${f.pageHeight} high in ${f.windowHeight} (${at})`);
    if (f.noticeClipped) faults.push(`the notice's text is clipped (${at})`);
  }
  return faults;
}
