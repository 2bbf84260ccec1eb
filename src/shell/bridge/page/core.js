// The shell's script interface, added to every page before the page's own scripts run. The shell
// prepends `const BRISKO_WINDOW_LABEL = "<label>";`. Calls go to the shell as {id, cmd, args (JSON
// text), secret?}; the shell settles each call exactly once through __settle(id, ok, value), and
// delivers events through __event(name, payload). Two transports: WebKitGTK's message handler
// "brisko", whose shell runs those calls as scripts; and WebView2's window.chrome.webview, whose
// shell posts them as data ({settle: [...]} or {event: [...]}), applied here.
(() => {
  if (window.__BRISKO__) return;
  const webkit = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brisko;
  const webview = !webkit && window.chrome && window.chrome.webview;
  const channel = webkit || webview;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  function call(cmd, args, secret) {
    return new Promise((resolve, reject) => {
      if (!channel) {
        reject('the Brisko shell is not reachable from this page');
        return;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      const message = { id, cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) };
      if (secret !== undefined) message.secret = String(secret);
      try {
        channel.postMessage(message);
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  async function listen(event, handler) {
    const name = String(event);
    let handlers = listeners.get(name);
    if (!handlers) {
      handlers = new Map();
      listeners.set(name, handlers);
    }
    const id = nextListener++;
    handlers.set(id, handler);
    try {
      await call('event:listen', { event: name });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => {
      const current = listeners.get(name);
      if (!current || !current.delete(id) || current.size > 0) return;
      listeners.delete(name);
      call('event:unlisten', { event: name }).catch(() => {});
    };
  }

  const win = {
    label: BRISKO_WINDOW_LABEL,
    show: () => call('window:show'),
    hide: () => call('window:hide'),
    setFocus: () => call('window:set_focus'),
    close: () => call('window:close'),
    destroy: () => call('window:destroy'),
    innerSize: () => call('window:inner_size'),
    scaleFactor: () => call('window:scale_factor'),
    isVisible: () => call('window:is_visible'),
    isFocused: () => call('window:is_focused'),
    setSize: (size) =>
      call('window:set_size', { type: size.type || 'Logical', width: size.width, height: size.height }),
    startDragging: () => call('window:start_dragging'),
    toggleMaximize: () => call('window:toggle_maximize'),
    listen: (event, handler) => listen(event, handler),
    async onFocusChanged(handler) {
      const gained = await listen('window:focus', (e) => handler({ ...e, payload: true }));
      const lost = await listen('window:blur', (e) => handler({ ...e, payload: false }));
      return () => {
        gained();
        lost();
      };
    },
    // While a handler is installed the shell hands the window's close requests to the page; a
    // handler that does not call preventDefault() lets the window be destroyed.
    onCloseRequested(handler) {
      return listen('window:close-requested', async (e) => {
        let prevented = false;
        const event = { ...e, preventDefault: () => { prevented = true; }, isPreventDefault: () => prevented };
        await handler(event);
        if (!prevented) await call('window:destroy');
      });
    },
  };

  const api = {
    invoke: (cmd, args = {}) => call(cmd, args),
    listen,
    emit: (event, payload = null) => call('event:emit', { event: String(event), payload }),
    emitTo: (target, event, payload = null) =>
      call('event:emit_to', { target: String(target), event: String(event), payload }),
    window: win,
    app: {
      getName: () => call('app:name'),
      getVersion: () => call('app:version'),
      getIdentifier: () => call('app:identifier'),
    },
    __call: call,
    __settle(id, ok, value) {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      (ok ? entry.resolve : entry.reject)(value);
    },
    __event(event, payload) {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const handler of [...handlers.values()]) {
        try {
          handler({ event, payload, windowLabel: BRISKO_WINDOW_LABEL });
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, '__BRISKO__', { value: api, writable: false, configurable: false });

  if (webview) {
    webview.addEventListener('message', (e) => {
      const data = e.data;
      if (!data || typeof data !== 'object') return;
      if (Array.isArray(data.settle)) api.__settle(...data.settle);
      else if (Array.isArray(data.event)) api.__event(...data.event);
    });
  }

  // Elements marked data-brisko-drag-region move the window when pressed with the primary
  // button; a double click toggles maximising.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-brisko-drag-region]')) return;
    e.preventDefault();
    (e.detail === 2 ? win.toggleMaximize() : win.startDragging()).catch(() => {});
  });
})();
