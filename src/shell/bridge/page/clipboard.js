// Clipboard plugin. The text travels beside the arguments, never inside their JSON.
(() => {
  const b = window.__BRISKO__;
  if (!b) return;
  b.clipboard = {
    writeText: (text) => b.__call('clipboard:write_text', {}, String(text)),
  };
})();
