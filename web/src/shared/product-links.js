// The terms the pages show and the product's own addresses.

export const TERMS_VERSION = '2026-02-16';
export const TERMS_EFFECTIVE_DATE = 'February 16, 2026';
export const PRODUCT_SITE_URL = 'https://brisko.app';
export const CHANGELOG_URL = `${PRODUCT_SITE_URL}/changelog`;
