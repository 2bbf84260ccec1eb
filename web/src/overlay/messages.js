// Turning rejections into one line of text, and the texts the overlay shows.

export const INVALID_CREDENTIALS_TEXT =
  'Invalid credentials. Check your Client ID/Secret or master password.';

// A log line of the CLI's Rust core: a level word, a module path of two names or more, a colon.
const CLI_LOG_LINE = /^(ERROR|WARN|INFO|DEBUG|TRACE)[ \t]+[A-Za-z0-9_]+(::[A-Za-z0-9_]+)+:/;

// The runtime's warning lines and the CLI's log lines that `bw` mixes into its error output; the
// core drops the same.
function isNoiseLine(line) {
  return (
    CLI_LOG_LINE.test(line) ||
    line.startsWith('(node:') ||
    line.startsWith('warning') ||
    line.includes('DeprecationWarning') ||
    line.includes('punycode') ||
    line.includes('trace-deprecation')
  );
}

function rawErrorText(error) {
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object' && 'message' in error) {
    const { message } = error;
    return message === undefined || message === null ? '' : String(message);
  }
  return '';
}

// One line of text for a rejection: the string itself or the object's `message`, the runtime's
// warning lines dropped, the rest joined with spaces; `fallback` when nothing is left.
export function cleanErrorMessage(error, fallback) {
  if (error === undefined || error === null) return fallback;
  const text = rawErrorText(error);
  if (!text) return fallback;
  const joined = text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '' && !isNoiseLine(line))
    .join(' ');
  if (joined.includes('provided key is not the expected type')) return INVALID_CREDENTIALS_TEXT;
  return joined || fallback;
}

// Texts about a lost session become a system notification instead of an in-page notice.
export function isSessionNotice(text) {
  const lowered = String(text ?? '')
    .trim()
    .toLowerCase();
  return lowered.includes('session expired') || lowered.includes('vault is locked');
}

export function searchTipsFor(isMac) {
  const modifier = isMac ? 'Cmd' : 'Ctrl';
  return [
    'Start typing to search!',
    'Tip: Press ENTER to copy selected password',
    `Tip: ${modifier} + C copies username/email`,
    `Tip: ${modifier} + T copies TOTP instantly`,
    `Tip: ${modifier} + O opens URL`,
    'Tip: Arrow Up/Down changes selection',
  ];
}
