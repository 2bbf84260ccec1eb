// The settings page of the window `settings`.
import {
  emit,
  getCurrentWindow,
  getVersion,
  invokeCommand,
  launchAtLogin,
  listen,
  openUrl,
} from './inline-notice.js';
import './link.js';
import { createSettingsPage } from './settings/settings-page.js';
import './settings.css';

function start() {
  const page = createSettingsPage({
    invokeCommand,
    listen,
    emit,
    openUrl,
    getVersion,
    launchAtLogin,
    currentWindow: getCurrentWindow(),
  });
  page.start().catch((error) => console.error('Settings start-up failed', error));
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
