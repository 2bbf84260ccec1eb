import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatAcceptedAt } from '../src/terms/accepted-at.js';
import { createTermsPage, saveErrorText } from '../src/terms/terms-page.js';
import { FakeShell, loadPageBody, useFakeClock } from './support/fake-shell.js';

const $ = (id) => document.getElementById(id);
const hidden = (id) => $(id).classList.contains('is-hidden');
const flush = (ms = 0) => vi.advanceTimersByTimeAsync(ms);
let pages = [];

async function startPage(status) {
  const shell = new FakeShell();
  shell.on('terms_get_acceptance_status', status);
  const page = createTermsPage(shell.services, window);
  pages.push(page);
  await page.start();
  await flush();
  return shell;
}

beforeEach(() => {
  useFakeClock();
  localStorage.clear();
  loadPageBody('terms.html');
});

afterEach(() => {
  pages.forEach((page) => page.dispose());
  pages = [];
  vi.useRealTimers();
});

describe('formatAcceptedAt', () => {
  it.each([
    ['1771200000', new Date(1771200000000).toLocaleDateString('en-US', { year: 'numeric', month: 'short', day: 'numeric' })],
    [' 2026-02-16 ', 'Feb 16, 2026'],
    ['not a date ', 'not a date '],
  ])('%j reads %j', (text, shown) => {
    expect(formatAcceptedAt(text, 'en-US')).toBe(shown);
  });
});

describe('terms page', () => {
  it('writes the effective date and has sixteen sections', async () => {
    await startPage({ accepted: false, accepted_at: null });
    expect($('terms-effective-date').textContent).toBe('February 16, 2026');
    expect(document.querySelectorAll('#terms-panel h2')).toHaveLength(16);
  });

  it('offers Agree until accepted', async () => {
    await startPage({ accepted: false, accepted_at: null });
    expect(hidden('terms-close')).toBe(true);
    expect(hidden('terms-agree')).toBe(false);
    expect(document.activeElement).toBe($('terms-agree'));
    expect(hidden('terms-accepted')).toBe(true);
  });

  it.each([
    ['1771200000', `Already accepted on ${formatAcceptedAt('1771200000')}`],
    [null, 'Already accepted on unknown date'],
    ['', 'Already accepted on unknown date'],
  ])('accepted at %j shows Close and %j', async (at, line) => {
    const shell = await startPage({ accepted: true, accepted_at: at });
    expect(hidden('terms-close')).toBe(false);
    expect(hidden('terms-agree')).toBe(true);
    expect($('terms-agree').disabled).toBe(true);
    expect($('terms-accepted').textContent).toBe(line);
    expect(hidden('terms-disagree')).toBe(false);
    expect(shell.commands('terms_get_acceptance_status')[0].args).toEqual({ version: '2026-02-16' });
  });

  it('renders again when the window is opened again', async () => {
    const shell = await startPage({ accepted: false, accepted_at: null });
    shell.on('terms_get_acceptance_status', { accepted: true, accepted_at: '1771200000' });
    shell.fire('terms-window-opened');
    await flush();
    expect(hidden('terms-close')).toBe(false);
  });

  it.each([
    ['a plain text', 'disk full', 'disk full'],
    ['a record', { kind: 'x', message: 'no folder' }, 'no folder'],
    ['a record without a message', { kind: 'x' }, 'Failed to save acceptance.'],
    ['anything else', 7, 'Failed to save acceptance.'],
  ])('a refused Agree with %s shows %j', (_name, rejection, text) => {
    expect(saveErrorText(rejection)).toBe(text);
  });

  it('Agree sends the version and shows a refusal for 15 seconds', async () => {
    const shell = await startPage({ accepted: false, accepted_at: null });
    shell.rejecting('terms_accept_and_continue', 'disk full');
    $('terms-agree').click();
    await flush();
    expect(shell.commands('terms_accept_and_continue')[0].args).toEqual({ version: '2026-02-16' });
    expect(hidden('terms-error')).toBe(false);
    await flush(15000);
    expect(hidden('terms-error')).toBe(true);
  });

  it.each([
    ['succeeds', null, [['terms-cleared', null]]],
    ['fails', 'no', []],
  ])('Disagree ends the program when clearing %s', async (_name, failure, emitted) => {
    const shell = await startPage({ accepted: true, accepted_at: null });
    if (failure) shell.rejecting('terms_clear_acceptance', failure);
    $('terms-disagree').click();
    await flush();
    expect(shell.emitted).toEqual(emitted);
    expect(shell.calls.map((c) => c.cmd).slice(-2)).toEqual(['terms_clear_acceptance', 'quit_app']);
  });

  it.each([
    [{ accepted: true, accepted_at: null }, false, []],
    [{ accepted: false, accepted_at: null }, true, ['terms_clear_acceptance', 'quit_app']],
  ])('a close request with %o is refused: %s', async (status, refused, commands) => {
    const shell = await startPage(status);
    let prevented = false;
    await shell.closeHandler({ preventDefault: () => (prevented = true) });
    expect(prevented).toBe(refused);
    expect(shell.calls.map((c) => c.cmd).filter((c) => c !== 'terms_get_acceptance_status')).toEqual(commands);
  });

  it('a close request with a failed status query ends the program', async () => {
    const shell = await startPage({ accepted: true, accepted_at: null });
    shell.rejecting('terms_get_acceptance_status', 'no');
    let prevented = false;
    await shell.closeHandler({ preventDefault: () => (prevented = true) });
    expect(prevented).toBe(true);
    expect(shell.commands('quit_app')).toHaveLength(1);
  });

  it('Escape and Close ask the shell to dismiss an accepted window', async () => {
    const shell = await startPage({ accepted: true, accepted_at: null });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    $('terms-close').click();
    expect(shell.commands('terms_dismiss_if_accepted')).toHaveLength(2);
  });

  it('follows a theme change made on the settings page', async () => {
    await startPage({ accepted: false, accepted_at: null });
    window.dispatchEvent(new StorageEvent('storage', { key: 'brisko.theme', newValue: 'dark' }));
    expect(document.body.dataset.theme).toBe('dark');
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
  });
});
