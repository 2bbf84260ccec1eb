// The page build: three HTML pages and nine files under /assets/, each hashed name carrying an
// eight-character content hash. The program's build embeds exactly what lands in outDir (by
// default web/dist; the CMake build passes --outDir inside its build folder).
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import facts from './src/shared/facts.json';

const here = import.meta.dirname;

// Vite links the stylesheets of imported chunks before the page's own; the pages list their
// own stylesheet before the shared `link` one.
function pageStylesheetOrder() {
  return {
    name: 'brisko-page-stylesheet-order',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const linkSheet = /\s*<link rel="stylesheet" crossorigin href="\/assets\/link-[^"]+\.css">/;
        const found = html.match(linkSheet);
        if (!found) return html;
        const without = html.replace(linkSheet, '');
        const lastSheet = without.lastIndexOf('<link rel="stylesheet"');
        const end = without.indexOf('>', lastSheet) + 1;
        return without.slice(0, end) + found[0] + without.slice(end);
      },
    },
  };
}

export default defineConfig({
  root: here,
  base: '/',
  publicDir: false,
  plugins: [pageStylesheetOrder()],
  // The program's development build loads the pages from this port (shared facts).
  server: { host: 'localhost', port: facts.devServerPort, strictPort: true },
  build: {
    outDir: resolve(here, 'dist'),
    emptyOutDir: true,
    target: 'es2022',
    // No <link rel=modulepreload> for the shared chunk: with WebKit's document-viewer cache model
    // (no memory cache) the preloaded response is not reused, and the module import fetched it a
    // second time. The import alone fetches it once, from the program's own scheme handler.
    modulePreload: false,
    cssCodeSplit: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        main: resolve(here, 'index.html'),
        settings: resolve(here, 'settings.html'),
        terms: resolve(here, 'terms.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
});
