import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CHANGELOG_URL,
  PRODUCT_SITE_URL,
  applyThemeTo,
  createInlineNotice,
  invokeCommand,
  normalizeTheme,
  openThemeChannel,
  readStoredTheme,
  themeFromStorageEvent,
} from '../src/inline-notice.js';
import { useFakeClock } from './support/fake-shell.js';

describe('createInlineNotice', () => {
  let container;
  let notice;
  const message = () => container.querySelector('.inline-notice__message');
  const hidden = () => container.classList.contains('is-hidden');

  beforeEach(() => {
    useFakeClock();
    document.body.innerHTML = '<section id="box"><b>old</b></section>';
    container = document.getElementById('box');
    notice = createInlineNotice(container);
  });
  afterEach(() => vi.useRealTimers());

  it('replaces the content with a message and a dismiss button, hidden', () => {
    expect(container.classList.contains('inline-notice')).toBe(true);
    expect(hidden()).toBe(true);
    const button = container.querySelector('button.inline-notice__dismiss');
    expect(button.type).toBe('button');
    expect(button.getAttribute('aria-label')).toBe('Dismiss message');
    expect(button.textContent).toBe('\u00d7');
    expect(container.children).toHaveLength(2);
    expect(container.firstElementChild).toBe(message());
  });

  it('draws info in the status role and errors as alerts', () => {
    notice.show('  All good  ', { variant: 'info' });
    expect(message().textContent).toBe('All good');
    expect(container.getAttribute('role')).toBe('status');
    expect(container.getAttribute('aria-live')).toBe('polite');
    expect(container.classList.contains('is-error')).toBe(false);
    notice.show('<b>Broken</b>', { variant: 'error' });
    expect(container.getAttribute('role')).toBe('alert');
    expect(container.classList.contains('is-error')).toBe(true);
    expect(message().textContent).toBe('<b>Broken</b>');
    expect(message().children).toHaveLength(0);
  });

  it('hides on a blank text and cancels the pending auto-hide', () => {
    notice.show('first');
    notice.show('   ');
    expect(hidden()).toBe(true);
    notice.show('second', { durationMs: 0 });
    vi.advanceTimersByTime(20000);
    expect(hidden()).toBe(false);
    expect(message().textContent).toBe('second');
  });

  it('counts the visible time of a message from its own show', () => {
    notice.show('first');
    vi.advanceTimersByTime(10000);
    notice.show('second');
    vi.advanceTimersByTime(14999);
    expect(message().textContent).toBe('second');
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(hidden()).toBe(true);
  });

  it('keeps a zero-duration message until hidden or dismissed', () => {
    notice.show('stays', { durationMs: 0 });
    vi.advanceTimersByTime(60000);
    expect(hidden()).toBe(false);
    container.querySelector('button').click();
    expect(hidden()).toBe(true);
    expect(message().textContent).toBe('');
    expect(container.getAttribute('role')).toBe('status');
  });

  it('uses the default duration of its options', () => {
    const short = createInlineNotice(container, { defaultDurationMs: 6000 });
    short.show('brief', { variant: 'error' });
    vi.advanceTimersByTime(5999);
    expect(hidden()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(hidden()).toBe(true);
    expect(container.classList.contains('is-error')).toBe(false);
  });
});

describe('invokeCommand', () => {
  afterEach(() => {
    delete window.__BRISKO__;
  });

  it.each([
    ['an error record', { kind: 'locked', message: 'Vault is locked.' }],
    ['a plain text', 'terms window could not be opened'],
  ])('passes %s through unchanged', async (_name, rejection) => {
    const invoke = vi.fn(async () => {
      throw rejection;
    });
    window.__BRISKO__ = { invoke };
    await expect(invokeCommand('bw_status')).rejects.toBe(rejection);
    expect(invoke).toHaveBeenCalledWith('bw_status', {}, undefined);
  });

  it('resolves with the reply as sent', async () => {
    const reply = { status: 'unlocked' };
    window.__BRISKO__ = { invoke: async () => reply };
    await expect(invokeCommand('bw_status')).resolves.toBe(reply);
  });

  it('rejects with a text when the page has no shell', async () => {
    await expect(invokeCommand('bw_status')).rejects.toBeTypeOf('string');
  });
});

describe('product links', () => {
  it('puts the changelog under the product site', () => {
    expect(CHANGELOG_URL).toBe(`${PRODUCT_SITE_URL}/changelog`);
    expect(PRODUCT_SITE_URL.startsWith('https://')).toBe(true);
  });
});

describe('theme pieces', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['blue', 'system'],
    ['Dark', 'system'],
    [null, 'system'],
    [undefined, 'system'],
  ])('reads %s as %s', (stored, theme) => {
    expect(normalizeTheme(stored)).toBe(theme);
  });

  it('reads the stored theme and survives a storage that throws', () => {
    localStorage.setItem('brisko.theme', 'dark');
    expect(readStoredTheme(localStorage)).toBe('dark');
    localStorage.setItem('brisko.theme', 'blue');
    expect(readStoredTheme(localStorage)).toBe('system');
    const broken = {
      getItem() {
        throw new Error('denied');
      },
    };
    expect(readStoredTheme(broken)).toBe('system');
  });

  it('marks the body, and the document element where asked', () => {
    applyThemeTo(document, 'dark', { markRoot: true });
    expect(document.body.dataset.theme).toBe('dark');
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(document.documentElement.style.colorScheme).toBe('dark');
    applyThemeTo(document, 'system', { markRoot: true });
    expect(document.body.hasAttribute('data-theme')).toBe(false);
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(document.documentElement.style.colorScheme).toBe('light dark');
    applyThemeTo(document, 'light');
    expect(document.body.dataset.theme).toBe('light');
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
  });

  it.each([
    [{ key: 'brisko.theme', newValue: 'light' }, 'light'],
    [{ key: 'brisko.theme', newValue: null }, 'system'],
    [{ key: 'brisko.theme', newValue: 'blue' }, 'system'],
    [{ key: null, newValue: null }, 'system'],
    [{ key: 'other', newValue: 'dark' }, undefined],
  ])('takes %o from a storage change as %s', (event, theme) => {
    expect(themeFromStorageEvent(event)).toBe(theme);
  });

  it('opens no channel where the runtime has none', () => {
    expect(openThemeChannel({})).toBeNull();
  });
});
