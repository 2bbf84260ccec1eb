// The overlay window's height follows its content, within bounds, with a short animation.

export const MIN_HEIGHT_EMPTY = 90;
export const MIN_HEIGHT = 124;
export const MAX_HEIGHT = 520;
export const RESIZE_EXTRA_PX = 35;
export const RESIZE_ANIMATION_MS = 160;

function clampHeight(floor, wanted) {
  return Math.min(MAX_HEIGHT, Math.max(floor, Math.ceil(wanted)));
}

// The window height (logical pixels) for the current layout.
//   view: 'auth' | 'search' | null (no view shown)
//   panelHeight: the panel's height, or null when the panel is missing
//   paddingTop, paddingBottom: the body's computed padding
//   searchText: the search box's text (the search view's floor depends on it)
//   opaque: nothing shows through the window (no compositor): it is exactly the panel's height,
//     with no room kept for the see-through margin and the shadow
export function targetWindowHeight({
  view,
  panelHeight,
  paddingTop,
  paddingBottom,
  searchText,
  opaque = false,
}) {
  if (view !== 'auth' && view !== 'search') return MIN_HEIGHT;
  const floor = view === 'search' && String(searchText ?? '').trim() === '' ? MIN_HEIGHT_EMPTY : MIN_HEIGHT;
  if (panelHeight === null || panelHeight === undefined) return view === 'auth' ? MAX_HEIGHT : floor;
  if (opaque)
    return clampHeight(1, Math.ceil(panelHeight) + (Number(paddingTop) || 0) + (Number(paddingBottom) || 0));
  const chrome = (Number(paddingTop) || 0) + (Number(paddingBottom) || 0) + RESIZE_EXTRA_PX;
  return clampHeight(floor, Math.ceil(panelHeight) + chrome);
}

// Eased progress of the height animation: fast at first, exactly 1 at the end.
export function easeOutCubic(p) {
  const clamped = Math.min(1, Math.max(0, p));
  return 1 - (1 - clamped) ** 3;
}

// The height at `elapsed` milliseconds into an animation from `start` to `target`; `done` once
// the animation's time is up.
export function animatedHeight(start, target, elapsed) {
  const p = Math.min(1, Math.max(0, elapsed) / RESIZE_ANIMATION_MS);
  const eased = easeOutCubic(p);
  return { height: p >= 1 ? target : start + (target - start) * eased, done: p >= 1 };
}
