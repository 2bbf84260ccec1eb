// Launch-at-login plugin.
(() => {
  const b = window.__BRISKO__;
  if (!b) return;
  b.autostart = {
    enable: () => b.__call('autostart:enable'),
    disable: () => b.__call('autostart:disable'),
    isEnabled: () => b.__call('autostart:is_enabled'),
  };
})();
