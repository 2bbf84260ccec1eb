// A stand-in for the shell's page bridge: commands answered by per-test handlers, events fired
// by the test, window operations recorded.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { vi } from 'vitest';

const webRoot = resolve(import.meta.dirname, '..', '..');

// Puts the body of one of the page files (index.html, settings.html, terms.html) into the
// document, so that tests run against the real markup.
export function loadPageBody(file) {
  const html = readFileSync(resolve(webRoot, file), 'utf8');
  const body = /<body[^>]*>([\s\S]*)<\/body>/i.exec(html)[1];
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.style.colorScheme = '';
  document.body.removeAttribute('data-theme');
  document.body.removeAttribute('style');
  document.body.innerHTML = body;
}

export function useFakeClock() {
  vi.useFakeTimers({
    toFake: [
      'setTimeout',
      'clearTimeout',
      'setInterval',
      'clearInterval',
      'requestAnimationFrame',
      'cancelAnimationFrame',
      'performance',
      'Date',
    ],
  });
}

// A promise the test settles by hand.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeShell {
  constructor() {
    this.handlers = new Map();
    this.calls = [];
    this.listeners = new Map();
    this.windowOps = [];
    this.resizes = [];
    this.clipboard = [];
    this.opened = [];
    this.emitted = [];
    this.size = { width: 624, height: 277 };
    this.scale = 1;
    this.closeHandler = null;
    const shell = this;
    this.currentWindow = {
      show: () => shell.windowOp('show'),
      hide: () => shell.windowOp('hide'),
      setFocus: () => shell.windowOp('setFocus'),
      startDragging: () => shell.windowOp('startDragging'),
      innerSize: async () => ({ ...shell.size }),
      scaleFactor: async () => shell.scale,
      setSize: async (size) => {
        shell.resizes.push([size.width, size.height]);
        shell.size = { width: size.width * shell.scale, height: size.height * shell.scale };
      },
      listen: (event, handler) => shell.listen(event, handler),
      onFocusChanged: (handler) => shell.listen('__focus', handler),
      onCloseRequested: async (handler) => {
        shell.closeHandler = handler;
        return () => {};
      },
    };
    this.failWindowOps = new Set();
    this.services = {
      invokeCommand: (cmd, args = {}) => shell.invoke(cmd, args),
      listen: (event, handler) => shell.listen(event, handler),
      emit: async (event, payload) => {
        shell.emitted.push([event, payload]);
      },
      currentWindow: this.currentWindow,
      openUrl: async (url) => {
        shell.opened.push(url);
      },
      writeClipboardText: async (text) => {
        if (shell.clipboardFailure) throw shell.clipboardFailure;
        shell.clipboard.push(text);
      },
      getVersion: async () => shell.version ?? '0.4.1',
      launchAtLogin: {
        enable: () => shell.invoke('autostart:enable'),
        disable: () => shell.invoke('autostart:disable'),
        isEnabled: () => shell.invoke('autostart:is_enabled'),
      },
      LogicalSize: class {
        constructor(width, height) {
          this.type = 'Logical';
          this.width = width;
          this.height = height;
        }
      },
    };
  }

  // Answers `cmd` with `answer(args)`: a value, a promise, or a thrown rejection value.
  on(cmd, answer) {
    this.handlers.set(cmd, typeof answer === 'function' ? answer : () => answer);
    return this;
  }

  rejecting(cmd, value) {
    return this.on(cmd, () => Promise.reject(value));
  }

  async invoke(cmd, args) {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) return null;
    return handler(args);
  }

  commands(name) {
    return this.calls.filter((call) => call.cmd === name);
  }

  async windowOp(name) {
    this.windowOps.push([name]);
    if (this.failWindowOps.has(name)) throw new Error(`${name} failed`);
    return null;
  }

  ops(name) {
    return this.windowOps.filter((op) => op[0] === name);
  }

  async listen(event, handler) {
    if (!this.listeners.has(event)) this.listeners.set(event, []);
    this.listeners.get(event).push(handler);
    return () => {};
  }

  fire(event, payload = null) {
    for (const handler of this.listeners.get(event) ?? []) handler({ event, payload });
  }

  focusLost() {
    this.fire('__focus', false);
  }
}
