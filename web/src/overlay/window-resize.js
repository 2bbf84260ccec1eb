// The window follows the height of its page, animated.

import { animatedHeight, targetWindowHeight } from './window-height.js';
import { OPAQUE_WINDOW_CLASS } from './overlay-constants.js';
import { ignore } from './overlay-constants.js';

export function installWindowResize(page) {
  const { win, doc, el, state, signal, isShown, requestFrame } = page;
  const { currentWindow, LogicalSize } = page.services;
  const animation = { frame: null, token: 0 };

  // ------------------------------------------------------------ window height

  function currentView() {
    if (isShown(el.authView)) return 'auth';
    if (isShown(el.resultsView)) return 'search';
    return null;
  }

  function measureTargetHeight() {
    const style = win.getComputedStyle(doc.body);
    return targetWindowHeight({
      view: currentView(),
      panelHeight: el.shell ? el.shell.getBoundingClientRect().height : null,
      paddingTop: parseFloat(style.paddingTop),
      paddingBottom: parseFloat(style.paddingBottom),
      searchText: el.searchInput.value,
      opaque: doc.documentElement.classList.contains(OPAQUE_WINDOW_CLASS),
    });
  }

  // The shell sets the class when a compositor stops or starts: the window's height follows.
  // So it does whenever the panel's own height changes, whatever changed it: a notice shown or
  // hidden (by its own timer too), rows, a message, a form.
  function watchWindowSurface() {
    if (typeof win.MutationObserver === 'function') {
      const observer = new win.MutationObserver(() => scheduleResize());
      observer.observe(doc.documentElement, { attributes: true, attributeFilter: ['class'] });
      signal.addEventListener('abort', () => observer.disconnect());
    }
    if (typeof win.ResizeObserver === 'function' && el.shell) {
      let panelHeight = null;
      const observer = new win.ResizeObserver(() => {
        const height = el.shell.getBoundingClientRect().height;
        if (height === panelHeight) return;
        panelHeight = height;
        scheduleResize();
      });
      observer.observe(el.shell);
      signal.addEventListener('abort', () => observer.disconnect());
    }
  }

  async function currentLogicalHeight() {
    const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
    return size.height / (Number(scale) || 1);
  }

  async function animateWindowHeight(target) {
    animation.frame?.();
    animation.frame = null;
    animation.token += 1;
    const token = animation.token;
    let start;
    try {
      start = await currentLogicalHeight();
    } catch {
      return;
    }
    if (token !== animation.token || Math.abs(start - target) < 1) return;
    const startedAt = win.performance.now();
    const step = async () => {
      animation.frame = null;
      if (token !== animation.token) return;
      const { height, done } = animatedHeight(start, target, win.performance.now() - startedAt);
      if (state.windowWidth !== null) {
        try {
          await currentWindow.setSize(new LogicalSize(state.windowWidth, Math.round(height)));
        } catch {
          // The next resize tries again.
        }
      }
      if (!done && token === animation.token) animation.frame = requestFrame(step);
    };
    animation.frame = requestFrame(step);
  }

  // Two frames first, so that the layout has settled before it is measured.
  function scheduleResize() {
    requestFrame(() =>
      requestFrame(() => {
        animateWindowHeight(measureTargetHeight()).catch(ignore);
      }),
    );
  }

  // Ends the animation under way.
  function stopResize() {
    animation.token += 1;
    animation.frame?.();
  }

  Object.assign(page, { measureTargetHeight, scheduleResize, stopResize, watchWindowSurface });
}
