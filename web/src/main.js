// Overlay page (first version): reaches the core once at start and follows the overlay events.
import { createInlineNotice, getCurrentWindow, invokeCommand } from './inline-notice.js';
import './main.css';

const notice = createInlineNotice(document.getElementById('overlay-notice'));
const status = document.getElementById('status');

getCurrentWindow().listen('overlay-hidden', () => notice.hide());

invokeCommand('app_get_flags')
  .then((flags) => {
    document.body.dataset.ready = 'true';
    if (flags && flags.debug) document.body.dataset.debug = 'true';
  })
  .catch((error) => notice.show(typeof error === 'string' ? error : error?.message, { variant: 'error' }));

status.textContent = 'Brisko';
