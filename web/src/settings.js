// Settings page (first version): shows the program's version.
import { createInlineNotice, getVersion } from './inline-notice.js';
import './link.js';
import './settings.css';

const notice = createInlineNotice(document.getElementById('settings-notice'));
getVersion()
  .then((version) => {
    document.getElementById('app-version').textContent = version;
  })
  .catch((error) => notice.show(String(error), { variant: 'error' }));
