// The overlay page's timings, texts and limits, shared by its modules.

export const OVERLAY_NOTICE_MS = 6000;
export const MIN_BUSY_MS = 300;
export const TIP_ROTATION_MS = 2600;
export const AUTH_TITLE = 'Connect Bitwarden';
export const IDLE_PLACEHOLDER = 'Start typing to search!';
export const SYNCING_PLACEHOLDER = 'Syncing vault...';
export const SYNC_FALLBACK_NOTICE = 'Sync failed. Continuing with available vault data.';
export const MIN_QUERY_LENGTH = 3;
export const SEARCH_DEBOUNCE_MS = 140;
export const SEARCH_LIMIT = 20;
export const DEFAULT_COUNT_MARK = '\u{1F50D}';
export const DEV_COUNT_MARK = '[DEV]';
export const BUSY_LABEL = 'Connecting...';
// WebKitGTK drops animation-frame requests made while a window that was hidden is being shown
// again (the page still counts as hidden); a timer stands in for a frame that does not come.
export const FRAME_FALLBACK_MS = 100;
// Set by the shell on the root element when nothing can show through the window.
export const OPAQUE_WINDOW_CLASS = 'opaque-window';
export const BW_MISSING_TEXT = 'Bitwarden CLI (bw) not found. Install it and relaunch.';

export function ignore() {}
