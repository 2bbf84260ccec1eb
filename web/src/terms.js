// The terms page of the window `terms`.
import { emit, getCurrentWindow, invokeCommand, openUrl } from './inline-notice.js';
import './link.js';
import { createTermsPage } from './terms/terms-page.js';
import './terms.css';

function start() {
  const page = createTermsPage({ invokeCommand, emit, openUrl, currentWindow: getCurrentWindow() });
  page.start().catch((error) => console.error('Terms start-up failed', error));
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
