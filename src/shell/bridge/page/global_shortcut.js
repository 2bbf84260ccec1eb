// Global hotkey plugin. Pages change the hotkey only through the program's own commands; the
// shell refuses these operations for every window.
(() => {
  const b = window.__BRISKO__;
  if (!b) return;
  b.globalShortcut = {
    register: (shortcut) => b.__call('global_shortcut:register', { shortcut }),
    unregister: (shortcut) => b.__call('global_shortcut:unregister', { shortcut }),
    isRegistered: (shortcut) => b.__call('global_shortcut:is_registered', { shortcut }),
  };
})();
