// The texts of the settings page, worked out from the core's replies.

export const ALLOWED_TIMEOUTS_MIN = new Set([10080, 1440, 480, 240]);
export const DEBUG_TIMEOUT_MIN = 2;
export const DEFAULT_TIMEOUT_MIN = 1440;
export const DEBUG_TIMEOUT_LABEL = '2 mins (debug)';
export const NOT_SYNCED_TEXT = 'Not synced yet';
export const HOTKEY_ERROR_FALLBACK = 'Unable to save this hotkey. Try a different key combination.';
export const TIMEOUT_ERROR_FALLBACK = 'Unable to save timeout. Please try again.';

// The two Bitwarden services; the European one is tested first.
export const EU_SERVICE_DOMAIN = 'bitwarden.eu';
export const US_SERVICE_DOMAIN = 'bitwarden.com';

export function regionLabelOf(serverUrl) {
  const url = String(serverUrl ?? '').toLowerCase();
  if (url.includes(EU_SERVICE_DOMAIN)) return 'EU';
  if (url.includes(US_SERVICE_DOMAIN)) return 'US';
  return '--';
}

export function accountLabelOf(userEmail, serverUrl) {
  const email = String(userEmail ?? '').trim() || 'Unknown account';
  return `Account (${email}) [${regionLabelOf(serverUrl)}]`;
}

export function formatLastSync(unixSeconds, locale = undefined) {
  if (unixSeconds === undefined || unixSeconds === null || unixSeconds === 0) return NOT_SYNCED_TEXT;
  const date = new Date(Number(unixSeconds) * 1000);
  if (Number.isNaN(date.getTime())) return NOT_SYNCED_TEXT;
  return date.toLocaleString(locale);
}

export function isAllowedTimeout(minutes, debugEnabled) {
  return ALLOWED_TIMEOUTS_MIN.has(minutes) || (debugEnabled && minutes === DEBUG_TIMEOUT_MIN);
}

function errorText(rejection, fallback) {
  if (typeof rejection === 'string' && rejection.trim() !== '') return rejection.trim();
  const message = rejection && typeof rejection === 'object' ? rejection.message : undefined;
  if (typeof message === 'string' && message.trim() !== '') return message.trim();
  return fallback;
}

export function hotkeyErrorText(rejection) {
  return errorText(rejection, HOTKEY_ERROR_FALLBACK);
}

export function timeoutErrorText(rejection) {
  return errorText(rejection, TIMEOUT_ERROR_FALLBACK);
}

// A rejection that means the vault is no longer usable without signing in or unlocking.
export function isAuthError(rejection) {
  if (!rejection) return false;
  const kind = typeof rejection === 'object' ? String(rejection.kind ?? '').toLowerCase() : '';
  if (kind === 'unauthenticated' || kind === 'locked') return true;
  const text = (typeof rejection === 'string' ? rejection : String(rejection.message ?? '')).toLowerCase();
  return text.includes('unauthenticated') || text.includes('not logged in') || text.includes('locked');
}

// The version link's text: the version, with the active flags in debug builds.
export function versionLinkText(version, flags) {
  const trimmed = String(version ?? '').trim();
  if (!flags?.debug) return trimmed || '--';
  const tags = ['DEV', 'DEBUG'];
  if (flags.proFeatures) tags.push('PRO_FEATURES');
  if (flags.experimental) tags.push('EXPERIMENTAL');
  const joined = tags.join(' | ');
  return trimmed ? `${trimmed} (${joined})` : joined;
}
