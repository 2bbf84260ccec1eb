// Page logic tests: jsdom stands in for the web view, a fake shell for the bridge.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'jsdom',
    include: ['test/**/*.test.js'],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
