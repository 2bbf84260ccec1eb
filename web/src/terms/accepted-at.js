// The date on which the terms were accepted, as the terms page shows it.

const DATE_ONLY = /^\d{4}-\d{2}-\d{2}$/;

// Unix seconds (digits only) or any date text, in the locale's short form ("Feb 16, 2026");
// a text that is no date is given back as stored.
export function formatAcceptedAt(text, locale = undefined) {
  const raw = String(text ?? '');
  const trimmed = raw.trim();
  const date = /^\d+$/.test(trimmed) ? new Date(Number(trimmed) * 1000) : new Date(trimmed);
  if (trimmed === '' || Number.isNaN(date.getTime())) return raw;
  const options = { year: 'numeric', month: 'short', day: 'numeric' };
  // A calendar date names that day everywhere, not the instant of its midnight in UTC.
  if (DATE_ONLY.test(trimmed)) options.timeZone = 'UTC';
  return date.toLocaleDateString(locale, options);
}
