// The terms the pages show and the product's own addresses. The terms version is one of the
// facts the program's build reads too.

import facts from './facts.json';

export const TERMS_VERSION = facts.termsVersion;
export const TERMS_EFFECTIVE_DATE = 'February 16, 2026';
export const PRODUCT_SITE_URL = 'https://brisko.app';
export const CHANGELOG_URL = `${PRODUCT_SITE_URL}/changelog`;
