// The inline notice the three pages show their messages in.
import '../inline-notice.css';

export const DEFAULT_NOTICE_DURATION_MS = 15000;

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
