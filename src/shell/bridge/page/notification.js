// Notification plugin.
(() => {
  const b = window.__BRISKO__;
  if (!b) return;
  b.notification = {
    notify: (options) => b.__call('notification:notify', { options }),
    isPermissionGranted: () => b.__call('notification:is_permission_granted'),
  };
})();
