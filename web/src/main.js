// The overlay page of the window `main`.
import {
  LogicalSize,
  getCurrentWindow,
  invokeCommand,
  listen,
  openUrl,
  writeClipboardText,
} from './inline-notice.js';
import { createOverlayPage } from './overlay/overlay-page.js';
import './main.css';

function start() {
  const page = createOverlayPage({
    invokeCommand,
    listen,
    currentWindow: getCurrentWindow(),
    openUrl,
    writeClipboardText,
    LogicalSize,
  });
  page.start().catch((error) => console.error('Overlay start-up failed', error));
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
