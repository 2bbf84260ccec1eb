// Stroked line drawings on a 24-by-24 grid for the item types and card brands, built element by
// element (no markup text is parsed).
import { detectCardBrand, normalizeItemType } from './results-format.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

function svgElement(doc, name, attributes) {
  const element = doc.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  return element;
}

function drawing(doc, strokeWidth, shapes) {
  const svg = svgElement(doc, 'svg', {
    viewBox: '0 0 24 24',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': strokeWidth,
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    'aria-hidden': 'true',
    focusable: 'false',
  });
  for (const [name, attributes] of shapes) svg.append(svgElement(doc, name, attributes));
  return svg;
}

const CARD_SHAPES = [
  ['rect', { x: 3, y: 5.5, width: 18, height: 13, rx: 2.5 }],
  ['path', { d: 'M3 10h18' }],
  ['path', { d: 'M7 15h4' }],
];

const TYPE_SHAPES = {
  // A key on its side: ring on the left, shaft to the right edge, two short teeth.
  login: [
    ['circle', { cx: 7, cy: 12, r: 3.5 }],
    ['path', { d: 'M10.5 12H21' }],
    ['path', { d: 'M17 12v3' }],
    ['path', { d: 'M20 12v2.5' }],
  ],
  card: CARD_SHAPES,
  // A person: head above a shoulder arc.
  identity: [
    ['circle', { cx: 12, cy: 8, r: 3.5 }],
    ['path', { d: 'M5 20a7 7 0 0 1 14 0' }],
  ],
  // A page with a folded corner and two text lines.
  secure_note: [
    ['path', { d: 'M6 3h8l4 4v14H6z' }],
    ['path', { d: 'M14 3v4h4' }],
    ['path', { d: 'M9 12h6' }],
    ['path', { d: 'M9 16h6' }],
  ],
  unknown: [['rect', { x: 5, y: 5, width: 14, height: 14, rx: 2 }]],
};

const BRAND_SHAPES = {
  // Two overlapping circles with an arc where they meet.
  mastercard: [
    ['circle', { cx: 9, cy: 12, r: 5.5 }],
    ['circle', { cx: 15, cy: 12, r: 5.5 }],
    ['path', { d: 'M12 7.4a5.5 5.5 0 0 1 0 9.2' }],
  ],
  // Slanted strokes forming the letters V, I, S and A.
  visa: [
    ['path', { d: 'M2.5 8.5l1.8 7 2.7-7' }],
    ['path', { d: 'M9 8.5l-1.3 7' }],
    ['path', { d: 'M14 9c-.8-.6-3-.6-3 1s3 1.2 2.6 3.2c-.3 1.5-2.4 1.7-3.4 1' }],
    ['path', { d: 'M15.5 15.5l3.2-7 1.3 7' }],
    ['path', { d: 'M16.7 13h3' }],
  ],
  // A framed rectangle with stroked letters.
  amex: [
    ['rect', { x: 2.5, y: 5.5, width: 19, height: 13, rx: 2 }],
    ['path', { d: 'M5 15l2-6 2 6' }],
    ['path', { d: 'M5.7 13h2.6' }],
    ['path', { d: 'M10.5 15V9l1.75 3 1.75-3v6' }],
    ['path', { d: 'M19 9h-3v6h3' }],
    ['path', { d: 'M16 12h2.5' }],
  ],
  // A framed rectangle with a line across and a circle in its middle.
  discover: [
    ['rect', { x: 2.5, y: 5.5, width: 19, height: 13, rx: 2 }],
    ['path', { d: 'M2.5 12h6.5' }],
    ['path', { d: 'M15 12h6.5' }],
    ['circle', { cx: 12, cy: 12, r: 3 }],
  ],
  generic: CARD_SHAPES,
};

export function createTypeIcon(doc, type) {
  const normalized = normalizeItemType(type);
  const span = doc.createElement('span');
  span.className = 'result-type-icon';
  span.dataset.type = normalized;
  span.setAttribute('aria-hidden', 'true');
  span.append(drawing(doc, 1.8, TYPE_SHAPES[normalized]));
  return span;
}

export function createCardBrandIcon(doc, brandText) {
  const brand = detectCardBrand(brandText);
  const svg = drawing(doc, 1.6, BRAND_SHAPES[brand]);
  svg.setAttribute('class', 'card-brand-svg');
  svg.setAttribute('data-brand', brand);
  return svg;
}
