// The module the three pages share. Its pieces live behind it: the shell services (the pages'
// one road to the core and the shell), the terms and product links, the colour theme and the
// inline notice.
export * from './shared/shell-services.js';
export * from './shared/product-links.js';
export * from './shared/theme.js';
export * from './shared/inline-notice.js';
