// The pages' one road to the core and the shell: every command, event and window service goes
// through here.

const SHELL_MISSING = 'The Brisko shell is not available in this page.';

function shell() {
  return window.__BRISKO__;
}

function withShell(use) {
  const s = shell();
  return s ? use(s) : Promise.reject(SHELL_MISSING);
}

// Resolves with the command's JSON reply; rejects with the rejection value exactly as sent.
export function invokeCommand(cmd, args = {}, options = undefined) {
  return withShell((s) => s.invoke(cmd, args, options));
}

// Listens for a named event from any sender; resolves with a function that ends the listening.
export function listen(event, handler) {
  return withShell((s) => s.listen(event, handler));
}

export function emit(event, payload = null) {
  return withShell((s) => s.emit(event, payload));
}

export class LogicalSize {
  constructor(width, height) {
    this.type = 'Logical';
    this.width = width;
    this.height = height;
  }
}

// The calling page's own window.
export function getCurrentWindow() {
  const s = shell();
  if (!s) throw new Error(SHELL_MISSING);
  return s.window;
}

export function openUrl(url) {
  return withShell((s) => s.opener.openUrl(url));
}

export function writeClipboardText(text) {
  return withShell((s) => s.clipboard.writeText(text));
}

export function getVersion() {
  return withShell((s) => s.app.getVersion());
}

export const launchAtLogin = {
  enable: () => withShell((s) => s.autostart.enable()),
  disable: () => withShell((s) => s.autostart.disable()),
  isEnabled: () => withShell((s) => s.autostart.isEnabled()),
};

// Waits until what a page changed is on the screen, before a command that holds the shell's
// main thread (a run of `bw`): a frame drawn but not yet presented by then stays off the screen
// until the command ends. The second animation frame comes only once the first has been
// presented. A hidden window gets no frames; a timer stands in for each.
const FRAME_FALLBACK_MS = 100;

function oneFrame(win) {
  return new Promise((resolve) => {
    const done = () => {
      win.cancelAnimationFrame(frame);
      win.clearTimeout(timer);
      resolve();
    };
    const frame = win.requestAnimationFrame(done);
    const timer = win.setTimeout(done, FRAME_FALLBACK_MS);
  });
}

export async function afterPresentedFrame(win) {
  await oneFrame(win);
  await oneFrame(win);
}
