// URL opener plugin: the system's handler opens URLs of the allow list only.
(() => {
  const b = window.__BRISKO__;
  if (!b) return;
  b.opener = {
    openUrl: (url) => b.__call('opener:open_url', { url: String(url) }),
  };
})();
