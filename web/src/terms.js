// Terms page (first version): the effective date and the acceptance state.
import {
  TERMS_EFFECTIVE_DATE,
  TERMS_VERSION,
  createInlineNotice,
  invokeCommand,
} from './inline-notice.js';
import './link.js';
import './terms.css';

const notice = createInlineNotice(document.getElementById('terms-error'), {});
document.getElementById('terms-effective-date').textContent = TERMS_EFFECTIVE_DATE;

document.getElementById('terms-agree').addEventListener('click', () => {
  notice.hide();
  invokeCommand('terms_accept_and_continue', { version: TERMS_VERSION }).catch((error) =>
    notice.show(typeof error === 'string' ? error : error?.message || 'Failed to save acceptance.', {
      variant: 'error',
    }),
  );
});
