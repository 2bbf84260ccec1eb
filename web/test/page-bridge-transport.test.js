// The shell's script interface (src/shell/bridge/page/core.js) picks its transport: WebKitGTK's
// message handler, whose shell answers with scripts, or WebView2's window.chrome.webview, whose
// shell posts its answers as data.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

const coreJs = readFileSync(
  resolve(import.meta.dirname, '..', '..', 'src', 'shell', 'bridge', 'page', 'core.js'),
  'utf8',
);

// A fresh page with the given shell objects, the interface added as the shell adds it.
function pageWith(setup) {
  const dom = new JSDOM('<!doctype html><body></body>', { runScripts: 'outside-only' });
  setup(dom.window);
  dom.window.eval(`const BRISKO_WINDOW_LABEL = "main";\n${coreJs}`);
  return dom.window;
}

// window.chrome.webview as WebView2 offers it: postMessage, and "message" events from the host.
function fakeWebView(win) {
  const listeners = [];
  const webview = {
    posted: [],
    postMessage: (message) => webview.posted.push(JSON.parse(JSON.stringify(message))),
    addEventListener: (type, listener) => {
      if (type === 'message') listeners.push(listener);
    },
    hostPosts: (data) => listeners.forEach((listener) => listener({ data })),
  };
  win.chrome = { webview };
  return webview;
}

describe('the page bridge transport', () => {
  it('posts calls through window.chrome.webview and settles them from its messages', async () => {
    let webview;
    const win = pageWith((w) => {
      webview = fakeWebView(w);
    });
    const ok = win.__BRISKO__.invoke('vault_status', { a: 1 });
    const refused = win.__BRISKO__.__call('clipboard:write_text', {}, 's3cret');
    expect(webview.posted).toEqual([
      { id: 1, cmd: 'vault_status', args: '{"a":1}' },
      { id: 2, cmd: 'clipboard:write_text', args: '{}', secret: 's3cret' },
    ]);
    webview.hostPosts({ settle: [2, false, 'not granted'] });
    webview.hostPosts({ settle: [1, true, { locked: true }] });
    await expect(ok).resolves.toEqual({ locked: true });
    await expect(refused).rejects.toBe('not granted');
  });

  it('starts one drag a primary press on a drag region, and toggles maximising on a double one', () => {
    let webview;
    const win = pageWith((w) => {
      webview = fakeWebView(w);
      w.document.body.innerHTML = '<header data-brisko-drag-region><b>Brisko</b></header><p>text</p>';
    });
    const pressOn = (target, init) => {
      target.dispatchEvent(new win.PointerEvent('pointerdown', { bubbles: true, cancelable: true, ...init }));
      target.dispatchEvent(new win.MouseEvent('mousedown', { bubbles: true, cancelable: true, ...init }));
    };
    const header = win.document.querySelector('b');
    pressOn(header, { button: 0, detail: 1 });
    pressOn(header, { button: 2, detail: 1 });
    pressOn(win.document.querySelector('p'), { button: 0, detail: 1 });
    pressOn(header, { button: 0, detail: 2 });
    expect(webview.posted.map((call) => call.cmd)).toEqual([
      'window:start_dragging',
      'window:toggle_maximize',
    ]);
  });

  it('hands posted events to the listeners and ignores messages of another shape', async () => {
    let webview;
    const win = pageWith((w) => {
      webview = fakeWebView(w);
    });
    const seen = [];
    const listening = win.__BRISKO__.listen('theme-changed', (e) => seen.push(e));
    webview.hostPosts({ settle: [1, true, null] });
    await listening;
    for (const data of [null, 'text', { event: 'theme-changed' }, { other: [] }]) {
      webview.hostPosts(data);
    }
    webview.hostPosts({ event: ['theme-changed', 'dark'] });
    expect(seen).toEqual([{ event: 'theme-changed', payload: 'dark', windowLabel: 'main' }]);
  });

  it('keeps WebKitGTK on its message handler even where window.chrome.webview exists', () => {
    const posted = [];
    let webview;
    const win = pageWith((w) => {
      webview = fakeWebView(w);
      w.webkit = { messageHandlers: { brisko: { postMessage: (m) => posted.push(m) } } };
    });
    win.__BRISKO__.invoke('vault_status');
    expect(posted).toEqual([{ id: 1, cmd: 'vault_status', args: '{}' }]);
    expect(webview.posted).toEqual([]);
  });

  it('refuses calls where the page reaches no shell', async () => {
    const win = pageWith(() => {});
    await expect(win.__BRISKO__.invoke('vault_status')).rejects.toBe(
      'the Brisko shell is not reachable from this page',
    );
  });
});
