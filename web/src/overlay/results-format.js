// What a result row shows, worked out from a search result without touching the document.

// Bitwarden's public website-icon service; a site image is <base>/<host>/icon.png.
export const ICON_SERVICE_URL = 'https://icons.bitwarden.net';
export const CVV_MASK = '[CVV: ***]';
const BULLET = '\u2022';
const SUBTITLE_SEPARATOR = ` ${BULLET} `;

// Every run of white space becomes one space; then trimmed.
export function normalizeQuery(text) {
  return String(text ?? '')
    .replace(/\s+/g, ' ')
    .trim();
}

export function normalizeItemType(text) {
  const type = String(text ?? '')
    .trim()
    .toLowerCase();
  if (type === 'login' || type === 'card' || type === 'identity') return type;
  if (type === 'secure_note' || type === 'note') return 'secure_note';
  return 'unknown';
}

export function isCardItem(result) {
  return normalizeItemType(result?.item_type) === 'card';
}

export function detectCardBrand(text) {
  const brand = String(text ?? '')
    .trim()
    .toLowerCase();
  if (!brand) return 'generic';
  if (brand.includes('master')) return 'mastercard';
  if (brand.includes('visa')) return 'visa';
  if (brand.includes('amex') || brand.includes('american express')) return 'amex';
  if (brand.includes('discover')) return 'discover';
  return 'generic';
}

// The first character of the trimmed name, upper-cased; a bullet for an empty name.
export function initialOf(name) {
  const [first] = String(name ?? '').trim();
  return first ? first.toUpperCase() : BULLET;
}

// The host (with a port that is not the scheme's default) of the first usable URL, or null.
export function faviconHostOf(urls) {
  if (!Array.isArray(urls)) return null;
  for (const url of urls) {
    const text = typeof url === 'string' ? url.trim() : '';
    if (!text) continue;
    const candidate = text.startsWith('http://') || text.startsWith('https://') ? text : `https://${text}`;
    let parsed;
    try {
      parsed = new URL(candidate);
    } catch {
      continue;
    }
    if (parsed.host) return parsed.host;
  }
  return null;
}

// Names the icon service must never hear: they belong to this machine or its network.
const PRIVATE_SUFFIXES = ['local', 'lan', 'home.arpa', 'internal', 'localhost'];
const DNS_LABEL = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/;

// True for a host name (a port may follow) that the public DNS can answer: two labels or more
// of letters, digits and hyphens, the last not all digits, under none of the private suffixes.
// IP literals, single-label names and names with blanks are never public.
export function isPublicHost(host) {
  const text = String(host ?? '');
  if (text.startsWith('[')) return false;
  const name = text.replace(/:\d+$/, '').toLowerCase().replace(/\.$/, '');
  const labels = name.split('.');
  if (labels.length < 2 || !labels.every((label) => DNS_LABEL.test(label))) return false;
  if (/^\d+$/.test(labels[labels.length - 1])) return false;
  return !PRIVATE_SUFFIXES.some((suffix) => name === suffix || name.endsWith(`.${suffix}`));
}

// The host whose site image a result shows: that of its first usable URL, else its name when
// the name is itself a host name; either only when public (else the letter tile stays).
export function iconHostOf(result) {
  let host = faviconHostOf(result?.urls);
  if (!host && typeof result?.name === 'string' && result.name.includes('.')) host = result.name;
  return host && isPublicHost(host) ? host : null;
}

// The site image address for a host. The host comes from the vault (an item's URL or name), so
// it is sent as one path segment: no "/", "?" or "#" in it can reach another path of the service.
export function faviconAddress(host) {
  const segment = encodeURIComponent(host).replace(/%3A/gi, ':');
  return `${ICON_SERVICE_URL}/${segment}/icon.png`;
}

const SCHEME_WITH_SLASHES = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const HOST_WITH_PORT = /^[^\s/:?#]+:\d+(?:[/?#][\s\S]*)?$/;
const LEADING_SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;
const REFUSED_SCHEMES = new Set(['javascript', 'data', 'vbscript']);

// An item's URL as an address to open and a text to show, or null when it cannot be used.
export function normalizeItemUrl(text) {
  const t = String(text ?? '').trim();
  if (!t) return null;
  let candidate;
  if (SCHEME_WITH_SLASHES.test(t)) {
    candidate = t;
  } else if (HOST_WITH_PORT.test(t)) {
    candidate = `https://${t}`;
  } else {
    const lead = LEADING_SCHEME.exec(t);
    if (lead) {
      const scheme = lead[1].toLowerCase();
      candidate = scheme.includes('.') || scheme === 'localhost' ? `https://${t}` : t;
    } else {
      candidate = `https://${t}`;
    }
  }
  let parsed;
  try {
    parsed = new URL(candidate);
  } catch {
    return null;
  }
  const scheme = parsed.protocol.replace(/:$/, '').toLowerCase();
  if (REFUSED_SCHEMES.has(scheme)) return null;
  const web = scheme === 'http' || scheme === 'https';
  if (web && !parsed.hostname) return null;
  return {
    openUrl: parsed.href,
    displayText: web ? parsed.hostname.replace(/^www\./i, '') : t,
  };
}

export function formatCardExpiry(month, year) {
  const m = String(month ?? '').trim();
  const y = String(year ?? '').trim();
  if (!m || !y) return '';
  return `${m}/${y.length > 2 ? y.slice(-2) : y}`;
}

export function resultSubtitle(result) {
  let parts;
  if (isCardItem(result)) {
    const last4 = result.card_last4 ? String(result.card_last4) : '';
    const masked = last4 ? `${BULLET.repeat(4)} ${last4}` : BULLET.repeat(4);
    parts = [masked, formatCardExpiry(result.card_exp_month, result.card_exp_year)];
  } else {
    const first = Array.isArray(result?.urls) ? result.urls[0] : undefined;
    parts = [normalizeItemUrl(first)?.displayText ?? '', result?.username ?? ''];
  }
  return parts.filter((part) => part !== '' && part !== null && part !== undefined).join(SUBTITLE_SEPARATOR);
}

// A code split in the middle for reading: "123 456", "AB CDE", "1234 5678".
export function splitTotpCode(code) {
  const text = String(code ?? '').trim();
  if (text.length <= 4) return text;
  const half = Math.floor(text.length / 2);
  return `${text.slice(0, half)} ${text.slice(half)}`;
}

export const TOTP_REFRESH_SLACK_MS = 150;
export const TOTP_REFRESH_FLOOR_MS = 500;

// Milliseconds until a code should be fetched again: just after it expires, never too soon.
export function totpRefreshDelay(expiresInSec) {
  const seconds = Number(expiresInSec);
  const lifetime = Number.isFinite(seconds) ? seconds * 1000 + TOTP_REFRESH_SLACK_MS : 0;
  return Math.max(TOTP_REFRESH_FLOOR_MS, lifetime);
}

export function resultCountText(count, countMark) {
  if (count === 1) return '1 item found';
  if (count > 1) return `${count} items found`;
  return countMark;
}
