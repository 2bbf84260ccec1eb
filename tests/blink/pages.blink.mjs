// The three built pages in Blink, the engine of WebView2, as the Windows program hosts them: each
// window's page in headless Chromium under https://brisko.localhost, with the bridge's start-up
// scripts added as WebView2 adds them (CDP's Page.addScriptToEvaluateOnNewDocument, each a script
// of its own) after a stand-in of window.chrome.webview that carries exactly WebView2's messages
// to and from brisko-posted-host, the real core over the headless shell. Keys and clicks are
// Chromium's own input events. Every state is checked with axe-core in both themes and for fit
// (no page scrollbar; the settings' cards inside their window whatever notice shows, in two
// fonts at two scales). Started by run-blink.sh, which provides the folders and the namespace.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { extname, join, normalize } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { bwRuns as loggedBwRuns, statusJson as scriptedStatusJson } from '../support/scripted-bw.mjs';
import { FONTS, settingsFitBody, settingsFitFaults } from '../support/settings-fit.mjs';
import { sleep, until } from '../support/waiting.mjs';

const env = process.env;
const require = createRequire(join(env.BRISKO_BLINK_WEB, 'package.json'));
const { chromium } = require('playwright-core');
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const WORK = env.BRISKO_BLINK_WORK;
const PAGES = env.BRISKO_BLINK_PAGES;
const SHOTS = env.BRISKO_BLINK_SHOTS;
const SCRIPT = join(WORK, 'bw-script.json');
const BW_LOG = join(WORK, 'bw-log.jsonl');
const SIGNED_IN = join(WORK, 'state-signed-in');
const UNLOCKED = join(WORK, 'state-unlocked');
const ORIGIN = 'https://brisko.localhost';
const BINDING = '__briskoPostToHost';

const CLIENT_ID = 'user.blink-client';
const CLIENT_SECRET = 'blink-client-secret';
const MASTER_PASSWORD = 'correct horse battery';
const SESSION_KEY = Buffer.alloc(64, 9).toString('base64');
const WRONG_PASSWORD = 'not the master password';
const LONG_LIST = 40;
// The overlay lists the best 20 matches.
const LISTED = 20;

const SCALES = [1, 1.5];

// ------------------------------------------------------------------ the scripted bw

function login(n, name, password) {
  return {
    object: 'item',
    id: `0b7e6f0e-${String(n).padStart(4, '0')}-4000-8000-${String(n).padStart(12, '0')}`,
    type: 1,
    name,
    login: { username: `${name.toLowerCase().replace(/ /g, '.')}@example.com`, password, totp: n === 1 ? 'JBSWY3DPEHPK3PXP' : null, uris: [] },
  };
}

const ITEMS = [
  login(1, 'GitHub', 'gh-Secret-1'),
  login(2, 'GitLab', 'gl-Secret-2'),
  {
    object: 'item',
    id: '0b7e6f0e-0003-4000-8000-000000000003',
    type: 3,
    name: 'Visa Debit',
    card: { cardholderName: 'Ada Lovelace', brand: 'Visa', number: '4111111111111111', expMonth: '4', expYear: '2031', code: '123' },
  },
  ...Array.from({ length: LONG_LIST }, (_, i) => login(100 + i, `Shop ${String(i + 1).padStart(2, '0')}`, `shop-pw-${i + 1}`)),
];

const statusJson = (status) => scriptedStatusJson(status, 'blink@example.com');

function writeBwScript() {
  const session = { BW_SESSION: SESSION_KEY };
  const rules = [
    { args: ['--version'], responses: [{ stdout: '2026.9.0\n' }] },
    { match: 'prefix', args: ['config', 'server'], responses: [{ stdout: 'Saved setting `config`.' }] },
    {
      args: ['login', '--apikey'],
      env: { BW_CLIENTID: CLIENT_ID, BW_CLIENTSECRET: CLIENT_SECRET },
      responses: [{ stdout: 'You are logged in!', touch: [SIGNED_IN] }],
    },
    { args: ['login', '--apikey'], responses: [{ stderr: 'client_id or client_secret is incorrect. Try again.', exit: 1 }] },
    {
      match: 'prefix',
      args: ['--raw', 'unlock'],
      env: { BW_PASSWORD: MASTER_PASSWORD },
      files: { [SIGNED_IN]: true },
      responses: [{ stdout: SESSION_KEY, touch: [UNLOCKED] }],
    },
    { match: 'prefix', args: ['--raw', 'unlock'], responses: [{ stderr: 'Invalid master password.', exit: 1 }] },
    { args: ['status'], env: session, files: { [UNLOCKED]: true }, responses: [{ stdout: statusJson('unlocked') }] },
    { args: ['status'], files: { [SIGNED_IN]: true }, responses: [{ stdout: statusJson('locked') }] },
    { args: ['status'], responses: [{ stdout: statusJson('unauthenticated') }] },
    { args: ['sync'], env: session, files: { [UNLOCKED]: true }, responses: [{ stdout: 'Syncing complete.' }] },
    { args: ['list', 'items'], env: session, files: { [UNLOCKED]: true }, responses: [{ stdout: JSON.stringify(ITEMS) }] },
    { args: ['logout'], responses: [{ stdout: 'You have logged out.', remove: [SIGNED_IN, UNLOCKED] }] },
  ];
  writeFileSync(SCRIPT, JSON.stringify({ rules, otherwise: { stderr: 'Vault is locked.', exit: 1 } }));
}

const bwRuns = () => loggedBwRuns(BW_LOG);

// ------------------------------------------------------------------ the core: brisko-posted-host

class Host {
  constructor(onPost) {
    this.onPost = onPost;
    this.nextId = 1;
    this.pending = new Map();
    this.errors = [];
    this.child = spawn(env.BRISKO_BLINK_HOST, [], {
      env: { ...env, BRISKO_BW_PATH: env.BRISKO_BLINK_FAKE_BW, FAKE_BW_SCRIPT: SCRIPT, FAKE_BW_LOG: BW_LOG },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
    this.ready = new Promise((resolve) => {
      this.markReady = resolve;
    });
    createInterface({ input: this.child.stdout }).on('line', (line) => this.receive(JSON.parse(line)));
  }

  receive(message) {
    if (message.ready) this.markReady();
    else if (message.post) this.onPost(message.post, message.message);
    else if (message.error) this.errors.push(message.error);
    else if (this.pending.has(message.id)) {
      this.pending.get(message.id)(message.ok);
      this.pending.delete(message.id);
    }
  }

  write(line) {
    this.child.stdin.write(`${line}\n`);
  }

  // What the Windows host hands its message handler: the page's message as JSON text.
  post(label, json) {
    this.write(`${label}\t${json}`);
  }

  send(body) {
    this.write(JSON.stringify(body));
  }

  request(body) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no answer to ${JSON.stringify(body)}`)), 30000);
      this.pending.set(id, (value) => {
        clearTimeout(timer);
        resolve(value);
      });
      this.send({ id, ...body });
    });
  }

  shell() {
    return this.request({ shell: true });
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.stdin.end();
    const ended = await Promise.race([this.exited, sleep(20000).then(() => null)]);
    if (!ended) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}

// ------------------------------------------------------------------ the web views

// window.chrome.webview as WebView2 provides it: postMessage hands the host the message as JSON
// text; the host's PostWebMessageAsJson arrives as a message event carrying the parsed value.
const WEBVIEW_STAND_IN = `(() => {
  const target = new EventTarget();
  const webview = {
    postMessage: (message) => window.${BINDING}(JSON.stringify(message)),
    addEventListener: (type, listener, options) => target.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => target.removeEventListener(type, listener, options),
  };
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview });
  Object.defineProperty(window, '__briskoWebviewDeliver', {
    value: (data) => target.dispatchEvent(new MessageEvent('message', { data, origin: location.origin })),
  });
})();`;

const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2' };

class WebViews {
  constructor() {
    this.views = new Map();
    this.callsAnswered = 0;
    this.callsMade = 0;
    this.callsOfClosedWindows = 0;
    this.sizesAsked = [];
    this.host = new Host((label, message) => this.deliver(label, message));
  }

  async start() {
    this.browser = await chromium.launch({
      executablePath: env.BRISKO_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'],
      // Playwright hides scrollbars by default; the pages' own are part of what is tested.
      ignoreDefaultArgs: ['--hide-scrollbars'],
    });
    this.context = await this.browser.newContext({ deviceScaleFactor: 1, colorScheme: 'light' });
    // Nothing leaves the program: the pages are answered from the build, anything else refused.
    await this.context.route('**/*', (route) => route.abort('blockedbyclient'));
    await this.context.route(`${ORIGIN}/**`, (route) => {
      const path = normalize(new URL(route.request().url()).pathname).replace(/^\/+/, '');
      const file = join(PAGES, path);
      if (!file.startsWith(PAGES) || !existsSync(file)) {
        return route.fulfill({ status: 404, contentType: 'text/plain', body: 'Not Found' });
      }
      return route.fulfill({
        status: 200,
        headers: { 'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' },
        body: readFileSync(file),
      });
    });
    await this.host.ready;
    this.polling = this.poll();
  }

  // The desktop side: a window built gets its web view, one destroyed loses it, and the view
  // follows the window's size.
  async poll() {
    while (!this.stopped) {
      const state = await this.host.shell();
      this.state = state;
      for (const [label, window] of Object.entries(state.windows)) {
        const view = this.views.get(label);
        if (!view) await this.open(label, window);
        else if (view.width !== window.width || view.height !== window.height) await this.resize(view, window);
      }
      for (const [label, view] of this.views) {
        if (!(label in state.windows)) {
          this.views.delete(label);
          this.callsOfClosedWindows += view.calls.size;
          await view.page.close();
        }
      }
      await sleep(100);
    }
  }

  async open(label, window) {
    const page = await this.context.newPage();
    const cdp = await this.context.newCDPSession(page);
    const view = { label, page, cdp, calls: new Map(), events: [], errors: [], delivery: Promise.resolve(), width: 0, height: 0 };
    this.views.set(label, view);
    page.on('pageerror', (error) => view.errors.push(String(error)));
    await cdp.send('Runtime.enable');
    await cdp.send('Runtime.addBinding', { name: BINDING });
    cdp.on('Runtime.bindingCalled', ({ name, payload }) => {
      if (name !== BINDING) return;
      const message = JSON.parse(payload);
      view.calls.set(message.id, message.cmd);
      this.callsMade += 1;
      if (message.cmd === 'window:set_size') this.sizesAsked.push({ label, ...JSON.parse(message.args) });
      this.host.post(label, payload);
    });
    await cdp.send('Page.enable');
    await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source: WEBVIEW_STAND_IN });
    for (const source of await this.host.request({ scripts: label })) {
      await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source });
    }
    await this.resize(view, window);
    this.host.send({ load: label });
    await page.goto(`${ORIGIN}/${window.page}`);
  }

  async resize(view, window) {
    view.width = window.width;
    view.height = window.height;
    await view.page.setViewportSize({ width: window.width, height: window.height });
  }

  deliver(label, message) {
    const view = this.views.get(label);
    if (!view) return;
    if (message.settle && view.calls.delete(message.settle[0])) this.callsAnswered += 1;
    const expression = `window.__briskoWebviewDeliver(${JSON.stringify(message)})`;
    view.delivery = view.delivery
      .then(() => view.cdp.send('Runtime.evaluate', { expression }))
      .then(() => message.event && view.events.push(message.event[0]))
      .catch(() => {});
  }

  async view(label) {
    return until(`the web view of ${label}`, () => this.views.get(label));
  }

  async page(label) {
    return (await this.view(label)).page;
  }

  async window(label) {
    return (await this.host.shell()).windows[label];
  }

  untilWindow(label, visible) {
    return until(`window ${label} ${visible ? 'shown' : 'hidden'}`, async () => {
      const found = await this.window(label);
      return visible ? found?.visible === true : !found?.visible;
    });
  }

  async untilPage(label, what, fn, arg) {
    const page = await this.page(label);
    return until(`${label}: ${what}`, () => page.evaluate(fn, arg));
  }

  // Every call a page made is settled once; calls of a page since replaced are not counted.
  async untilAnswered() {
    return until('every page call answered', () => {
      const open = [...this.views.values()].flatMap((view) => [...view.calls.values()].map((cmd) => `${view.label}:${cmd}`));
      return open.length === 0 || (this.unanswered = open, false);
    }, 30000).catch((error) => {
      throw new Error(`${error.message}; open: ${this.unanswered}`);
    });
  }

  async stop() {
    this.stopped = true;
    await this.polling?.catch(() => {});
    await this.browser?.close();
    await this.host.stop();
  }
}

// ------------------------------------------------------------------ what is checked in every state

// Serious and critical findings are gathered and reported together at the end.
const axeFindings = { runs: 0, bySeverity: {}, grave: [] };
const fitFigures = [];
const statesSeen = [];
let retypedQueries = 0;

// Until the page's colour transitions have ended: axe reads the colours as computed now.
const settled = () =>
  new Promise((resolve) => {
    const check = () => (document.getAnimations().length === 0 ? resolve(true) : requestAnimationFrame(check));
    requestAnimationFrame(check);
  });

async function axeRun(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  await page.evaluate(settled);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')) }));
  });
}

// The page in its theme and in the other one, as the theme setting switches it.
async function checkAxe(page, state) {
  const other = await page.evaluate(() => (document.body.dataset.theme === 'dark' ? 'light' : 'dark'));
  const runs = [await axeRun(page)];
  const previous = await page.evaluate((theme) => {
    const before = { body: document.body.dataset.theme, root: document.documentElement.dataset.theme };
    document.body.dataset.theme = theme;
    if (before.root) document.documentElement.dataset.theme = theme;
    return before;
  }, other);
  try {
    runs.push(await axeRun(page));
  } finally {
    await page.evaluate((before) => {
      if (before.body) document.body.dataset.theme = before.body;
      else delete document.body.dataset.theme;
      if (before.root) document.documentElement.dataset.theme = before.root;
    }, previous);
  }
  for (const violations of runs) {
    axeFindings.runs += 1;
    for (const v of violations) axeFindings.bySeverity[v.impact] = (axeFindings.bySeverity[v.impact] ?? 0) + 1;
    for (const v of violations.filter((found) => found.impact === 'serious' || found.impact === 'critical')) {
      axeFindings.grave.push({ state, ...v });
    }
  }
}

// No page scrollbar: the document is no larger than the window's web view.
async function pageFits(page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    return {
      fits: root.scrollHeight <= window.innerHeight && root.scrollWidth <= window.innerWidth,
      scrollHeight: root.scrollHeight,
      innerHeight: window.innerHeight,
    };
  });
}

async function checkState(views, label, state, shot) {
  const page = await views.page(label);
  statesSeen.push(`${label}: ${state}`);
  // The overlay's window follows its page's height a moment later.
  let fit;
  await until(`${label} in ${state} without a page scrollbar`, async () => (fit = await pageFits(page)).fits, 15000).catch(() => {
    assert.fail(`${label} in ${state} has a page scrollbar: ${JSON.stringify(fit)}`);
  });
  await checkAxe(page, `${label}: ${state}`);
  if (shot) await page.screenshot({ path: join(SHOTS, shot) });
}

// The page drawn at each scale in its window's size, as on a display of that scale; back at
// the window's own metrics afterwards.
async function atEachScale(view, body) {
  for (const scale of SCALES) {
    await view.cdp.send('Emulation.setDeviceMetricsOverride', { width: view.width, height: view.height, deviceScaleFactor: scale, mobile: false });
    try {
      await body(scale);
    } finally {
      await view.page.setViewportSize({ width: view.width, height: view.height });
    }
  }
}

// A fixed-size window's page without a scrollbar in each font and scale (the overlay's window
// follows its page instead).
async function checkFitAcross(views, label, state) {
  const view = await views.view(label);
  await atEachScale(view, async (scale) => {
    for (const font of FONTS) {
      const fit = await view.page.evaluate(async (family) => {
        document.documentElement.style.setProperty('--ui-font', `'${family}'`);
        await new Promise((resolve) => requestAnimationFrame(() => resolve()));
        const root = document.documentElement;
        const figure = { scrollHeight: root.scrollHeight, scrollWidth: root.scrollWidth, innerHeight: window.innerHeight, innerWidth: window.innerWidth };
        root.style.removeProperty('--ui-font');
        return figure;
      }, font);
      fitFigures.push({ engine: 'blink', page: label, state, scale, font, ...fit });
      assert.ok(fit.scrollHeight <= fit.innerHeight && fit.scrollWidth <= fit.innerWidth, `${label} in ${state}, ${font}, scale ${scale}: ${JSON.stringify(fit)}`);
    }
  });
}

// The settings window with a notice: each of the longest texts, in each font and scale, leaves
// the cards inside the window, the page without a scrollbar and the notice's text unclipped.
async function checkSettingsFit(views, theme) {
  const view = await views.view('settings');
  await atEachScale(view, async (scale) => {
    const figures = await view.page.evaluate(`(async () => {${settingsFitBody()}})()`);
    for (const figure of figures) fitFigures.push({ engine: 'blink', theme, scale, ...figure });
    assert.deepEqual(settingsFitFaults(figures, `Blink, ${theme}, scale ${scale}`), []);
  });
}

// ------------------------------------------------------------------ the overlay

const OVERLAY_VIEW = () => {
  const shown = (id) => !document.getElementById(id).classList.contains('is-hidden');
  return {
    login: shown('auth-view') && shown('login-form'),
    unlock: shown('auth-view') && shown('unlock-form'),
    search: shown('results-view'),
    focused: document.activeElement ? document.activeElement.id : null,
    query: document.getElementById('search-input').value,
    rows: [...document.querySelectorAll('.result-item .result-title')].map((e) => e.textContent),
    notice: document.querySelector('#status-banner .inline-notice__message').textContent,
    theme: document.body.dataset.theme || 'system',
  };
};

async function untilOverlay(views, what, predicate) {
  const page = await views.page('main');
  let last;
  return until(`overlay: ${what}`, async () => {
    last = await page.evaluate(OVERLAY_VIEW);
    return predicate(last) ? last : false;
  }).catch((error) => {
    throw new Error(`${error.message}; the overlay showed ${JSON.stringify(last)}`);
  });
}

// The overlay's window is as high as the overlay last asked, and its panel is inside it.
async function checkOverlayHeight(views) {
  const asked = views.sizesAsked.filter((s) => s.label === 'main').at(-1);
  assert.ok(asked, 'the overlay asked for its height');
  const window = await until('the overlay at its asked height', async () => {
    const found = await views.window('main');
    return found.height === asked.height && found;
  });
  const page = await views.page('main');
  // The page may ask for another height meanwhile (a form that comes in): the web view is
  // compared with the window as it is at each look.
  const fit = await until('the web view at the window height', async () => {
    const now = await views.window('main');
    const bottom = await page.evaluate(
      (h) => window.innerHeight === h && Math.ceil(document.querySelector('.shell').getBoundingClientRect().bottom),
      now.height,
    );
    return bottom && { bottom, height: now.height };
  });
  assert.ok(window.height > 0);
  assert.ok(fit.bottom <= fit.height, `the overlay's panel ends at ${fit.bottom} in ${fit.height}`);
}

// The overlay's last show or hide as its page has been told, and its calls all answered: what
// the page does on either (emptying the search, focusing the box) is behind it.
async function untilOverlayTold(views, event) {
  const view = await views.view('main');
  await until(`the overlay told ${event}`, () => {
    const told = view.events.filter((name) => name === 'overlay-shown' || name === 'overlay-hidden');
    return told.at(-1) === event && view.calls.size === 0;
  });
}

async function showOverlay(views) {
  if ((await views.view('main')).events.includes('overlay-shown')) await untilOverlayTold(views, 'overlay-hidden');
  views.host.send({ hotkey: 'pressed' });
  views.host.send({ hotkey: 'released' });
  await views.untilWindow('main', true);
  await untilOverlayTold(views, 'overlay-shown');
  return untilOverlay(views, 'an empty search box, focused', (v) => v.search && v.focused === 'search-input' && v.query === '');
}

// Types the query and checks what arrived, as a person glances at the box; a box that did not
// get every key is typed again.
async function search(views, text, predicate) {
  const page = await views.page('main');
  for (let attempt = 0; attempt < 3; attempt += 1) {
    await page.keyboard.type(text, { delay: 20 });
    const arrived = await until(`"${text}" in the search box`, async () => (await page.evaluate(OVERLAY_VIEW)).query === text, 5000).catch(() => false);
    if (arrived) break;
    retypedQueries += 1;
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
  }
  return untilOverlay(views, `rows for "${text}"`, (v) => v.query === text && predicate(v));
}

async function copiedWith(views, key, expected) {
  const page = await views.page('main');
  await page.keyboard.press(key);
  await views.untilWindow('main', false);
  assert.equal((await views.host.shell()).clipboard, expected);
}

// Keys count once the core has started the recording: until then the button is busy.
function untilRecording(views) {
  return views.untilPage('settings', 'recording', () => {
    const button = document.getElementById('hotkey-record-button');
    return button.textContent === 'Press keys...' && !button.disabled;
  });
}

// ------------------------------------------------------------------ the session

let views;
const started = Date.now();

before(async () => {
  writeBwScript();
  views = new WebViews();
  await views.start();
});

after(async () => {
  await views?.stop();
  console.log(
    JSON.stringify({
      states: statesSeen.length,
      callsMade: views?.callsMade,
      callsAnswered: views?.callsAnswered,
      axe: axeFindings,
      fit: fitFigures.map((f) =>
        f.text
          ? `settings ${f.theme} ${f.font} x${f.scale}: cards ${f.cardsBottom}/${f.windowHeight} notice ${f.noticeHeight} (${f.lines} lines) "${f.text.slice(0, 24)}"`
          : `${f.page} ${f.state} ${f.font} x${f.scale}: page ${f.scrollHeight}/${f.innerHeight}`,
      ),
      retypedQueries,
      overlayHeightsAsked: views?.sizesAsked.filter((s) => s.label === 'main').map((s) => s.height),
      seconds: Math.round((Date.now() - started) / 1000),
    }, null, 1),
  );
  if (env.BRISKO_BLINK_VERBOSE) {
    console.log(JSON.stringify(bwRuns().map((run) => run.args.join(' '))));
    console.log(JSON.stringify(views?.host.errors));
  }
});

test('the pages in Blink through WebView2\'s message channel', async (t) => {
  // Each step builds on the one before: after a failure the rest are skipped.
  let failed = false;
  const step = (name, body) =>
    t.test(name, { skip: failed && 'an earlier step failed' }, async () => {
      try {
        await body();
      } catch (error) {
        failed = true;
        throw error;
      }
    });
  await step('first start: the terms, then Agree leads to the sign-in form', async () => {
    await views.untilWindow('terms', true);
    await views.untilPage('terms', 'Agree offered', () =>
      document.readyState === 'complete' && !document.getElementById('terms-agree').classList.contains('is-hidden'));
    await checkState(views, 'terms', 'first start', 'terms-light-blink.png');
    await checkFitAcross(views, 'terms', 'first start');
    const scroller = await (await views.page('terms')).evaluate(() => {
      const panel = document.getElementById('terms-panel');
      return { bar: panel.offsetWidth - panel.clientWidth - 2, scrolls: panel.scrollHeight > panel.clientHeight };
    });
    assert.ok(scroller.scrolls && scroller.bar > 0 && scroller.bar <= 8, `the terms panel's scrollbar: ${JSON.stringify(scroller)}`);
    await (await views.page('terms')).click('#terms-agree');
    await views.untilWindow('main', true);
    await views.untilWindow('terms', false);
    await untilOverlay(views, 'the login form, Client ID focused', (v) => v.login && v.focused === 'login-client-id');
    await checkState(views, 'main', 'sign-in', 'overlay-sign-in-light-blink.png');
  });

  await step('Connect, a refused then an accepted unlock', async () => {
    const page = await views.page('main');
    await page.keyboard.type(CLIENT_ID, { delay: 10 });
    await page.click('#login-client-secret');
    await page.keyboard.type(CLIENT_SECRET, { delay: 10 });
    await page.keyboard.press('Enter');
    await untilOverlay(views, 'the unlock form', (v) => v.unlock && v.focused === 'unlock-password');
    await checkState(views, 'main', 'unlock', 'overlay-unlock-light-blink.png');
    await checkOverlayHeight(views);

    await page.keyboard.type(WRONG_PASSWORD, { delay: 10 });
    await page.keyboard.press('Enter');
    await untilOverlay(views, 'the refusal over the unlock form', (v) => v.unlock && v.notice.includes('Invalid master password'));
    // Announced as it appears.
    assert.equal(await page.evaluate(() => document.getElementById('status-banner').getAttribute('aria-live')), 'polite');
    await views.untilPage('main', 'the refused password selected', () => {
      const field = document.getElementById('unlock-password');
      return document.activeElement === field && field.selectionEnd === field.value.length && field.selectionStart === 0 &&
        !document.getElementById('unlock-button').disabled;
    });
    await checkState(views, 'main', 'unlock refused', 'overlay-unlock-notice-light-blink.png');
    await checkOverlayHeight(views);

    await page.keyboard.type(MASTER_PASSWORD, { delay: 10 });
    await page.keyboard.press('Enter');
    await untilOverlay(views, 'the search view', (v) => v.search && v.focused === 'search-input');
    const args = bwRuns().map((run) => run.args.join(' '));
    for (const secret of [CLIENT_SECRET, MASTER_PASSWORD, SESSION_KEY]) {
      assert.ok(!args.some((a) => a.includes(secret)), 'no secret among the arguments of bw');
    }
  });

  await step('search, Enter copies the selected password', async () => {
    const view = await search(views, 'git', (v) => v.rows.length >= 2);
    assert.deepEqual(view.rows.slice(0, 2).sort(), ['GitHub', 'GitLab']);
    await checkState(views, 'main', 'results', 'overlay-results-light-blink.png');
    await checkOverlayHeight(views);
    await copiedWith(views, 'Enter', view.rows[0] === 'GitHub' ? 'gh-Secret-1' : 'gl-Secret-2');
  });

  await step('Ctrl+C copies the username, Ctrl+T the code, Enter a card\'s number', async () => {
    await showOverlay(views);
    await search(views, 'github', (v) => v.rows[0] === 'GitHub');
    await copiedWith(views, 'Control+C', 'github@example.com');

    await showOverlay(views);
    await search(views, 'github', (v) => v.rows[0] === 'GitHub');
    const code = await views.untilPage('main', 'the code on show', () => {
      const slot = document.querySelector('.result-item .result-subtitle-totp');
      return /^\[\d{3} \d{3}\]$/.test(slot.textContent) && slot.textContent.replace(/[[\] ]/g, '');
    });
    const page = await views.page('main');
    await page.keyboard.press('Control+T');
    await views.untilWindow('main', false);
    // The headless shell's clock stands still: the code copied is the one on show.
    assert.equal((await views.host.shell()).clipboard, code);

    await showOverlay(views);
    await search(views, 'visa', (v) => v.rows[0] === 'Visa Debit');
    await checkState(views, 'main', 'a card', 'overlay-card-light-blink.png');
    await copiedWith(views, 'Enter', '4111111111111111');
  });

  await step('the long list scrolls with the selection, on a thin bar', async () => {
    await showOverlay(views);
    await search(views, 'shop', (v) => v.rows.length === LISTED);
    const page = await views.page('main');
    for (let i = 0; i < 15; i += 1) await page.keyboard.press('ArrowDown');
    const list = await views.untilPage('main', 'the 16th row selected and in view', () => {
      const box = document.getElementById('results-list');
      const rows = [...box.querySelectorAll('.result-item')];
      const active = box.querySelector('.result-item.is-active');
      if (rows.indexOf(active) !== 15) return false;
      const outer = box.getBoundingClientRect();
      const inner = active.getBoundingClientRect();
      return inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5 && {
        scrollTop: box.scrollTop,
        bar: box.offsetWidth - box.clientWidth,
      };
    });
    assert.ok(list.scrollTop > 0, 'the list scrolled');
    assert.ok(list.bar > 0 && list.bar <= 8, `the results' scrollbar is ${list.bar} px wide`);
    await checkState(views, 'main', 'the long list scrolled', 'overlay-long-list-light-blink.png');
    await checkOverlayHeight(views);
    await page.keyboard.press('Escape');
    await views.untilWindow('main', false);
  });

  await step('settings: the account, launch at login, Sync', async () => {
    views.host.send({ tray: 'settings' });
    await views.untilWindow('settings', true);
    const account = await views.untilPage('settings', 'the account', () => {
      const text = document.getElementById('account-label').textContent;
      return text !== 'Account (Not signed in)' && text;
    });
    assert.equal(account, 'Account (blink@example.com) [US]');
    await checkState(views, 'settings', 'signed in', 'settings-light-blink.png');
    const page = await views.page('settings');

    await page.click('#launch-at-login');
    await until('launch at login on', async () => (await views.host.shell()).launch_at_login === true);
    await views.untilPage('settings', 'the switch on', () => document.getElementById('launch-at-login').checked);

    const syncs = bwRuns().filter((run) => run.args.join(' ') === 'sync').length;
    await views.untilPage('settings', 'Sync offered', () => document.getElementById('sync-button').getAttribute('aria-disabled') === 'false');
    await page.click('#sync-button');
    await until('bw sync run', () => bwRuns().filter((run) => run.args.join(' ') === 'sync').length > syncs);
    await views.untilPage('settings', 'Sync offered again', () => {
      const link = document.getElementById('sync-button');
      return link.textContent === 'Sync' && link.getAttribute('aria-disabled') === 'false';
    });
    await checkState(views, 'settings', 'after a sync');
  });

  await step('settings: a refused then a held hotkey, the notice fitting its window', async () => {
    const page = await views.page('settings');
    await page.click('#hotkey-record-button');
    await untilRecording(views);
    await page.keyboard.press('Control+K');
    await views.untilPage('settings', 'the two-modifier notice', () =>
      document.querySelector('#settings-error .inline-notice__message').textContent === 'Hotkey must include at least two modifier keys and one non-modifier key.' &&
      document.getElementById('settings-error').getAttribute('aria-live') === 'polite');
    await checkState(views, 'settings', 'a hotkey notice', 'settings-hotkey-notice-light-blink.png');
    await checkSettingsFit(views, 'light');

    // Held: the modifiers go down one by one, the key comes last.
    await page.keyboard.down('Control');
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyK');
    await page.keyboard.up('Alt');
    await page.keyboard.up('Control');
    await views.untilPage('settings', 'the new hotkey', () => document.getElementById('hotkey-record-button').textContent === '\u2303\u2325K');
    await until('the new hotkey registered', async () => (await views.host.shell()).hotkeys.join() === 'Control+Alt+K');
    await showOverlay(views);
    views.host.send({ hotkey: 'pressed' });
    views.host.send({ hotkey: 'released' });
    await views.untilWindow('main', false);
  });

  await step('settings: Dark turns the overlay dark without a reload', async () => {
    const page = await views.page('settings');
    await page.evaluate(() => (window.blinkLoadMark = 'before'));
    const main = await views.page('main');
    await main.evaluate(() => (window.blinkLoadMark = 'before'));
    await page.focus('#appearance-select');
    await until('Dark chosen', async () => {
      if ((await page.evaluate(() => document.getElementById('appearance-select').value)) === 'dark') return true;
      await page.keyboard.press('ArrowDown');
      return false;
    });
    await views.untilPage('settings', 'the dark settings', () => document.body.dataset.theme === 'dark');
    await views.untilPage('main', 'the dark overlay', () => document.body.dataset.theme === 'dark');
    assert.equal(await main.evaluate(() => window.blinkLoadMark), 'before');
    await checkState(views, 'settings', 'dark', 'settings-dark-blink.png');

    await page.click('#hotkey-record-button');
    await untilRecording(views);
    await page.keyboard.press('Control+K');
    await views.untilPage('settings', 'the notice in the dark', () => !document.getElementById('settings-error').classList.contains('is-hidden'));
    await checkState(views, 'settings', 'a hotkey notice, dark', 'settings-hotkey-notice-dark-blink.png');
    await checkSettingsFit(views, 'dark');
    await page.keyboard.press('Escape');
    await views.untilPage('settings', 'recording ended', () => document.getElementById('hotkey-record-button').textContent === '\u2303\u2325K');

    await showOverlay(views);
    await search(views, 'git', (v) => v.rows.length >= 2 && v.theme === 'dark');
    await checkState(views, 'main', 'results, dark', 'overlay-results-dark-blink.png');
    await main.keyboard.press('Escape');
    await views.untilWindow('main', false);
  });

  await step('the terms from the settings, accepted, in the dark', async () => {
    const page = await views.page('settings');
    await page.click('#terms-button');
    await views.untilWindow('terms', true);
    await views.untilPage('terms', 'the accepted terms, dark', () =>
      document.body.dataset.theme === 'dark' && !document.getElementById('terms-accepted').classList.contains('is-hidden'));
    await checkState(views, 'terms', 'accepted, dark', 'terms-dark-blink.png');
    await checkFitAcross(views, 'terms', 'accepted, dark');
    views.host.send({ close: 'terms' });
    await until('the terms window closed', async () => !('terms' in (await views.host.shell()).windows));
  });

  await step('the bridge keeps each page to its grants', async () => {
    // Posted as the settings page would post them, past its own scripts: the overlay's
    // clipboard, and from the overlay the settings' launch at login.
    const before = (await views.host.shell()).clipboard;
    const forged = [
      ['settings', { id: 2 ** 52, cmd: 'clipboard:write_text', args: '{}', secret: 'forged' }],
      ['main', { id: 2 ** 52, cmd: 'autostart:disable', args: '{}' }],
    ];
    const settles = [];
    const original = views.deliver.bind(views);
    views.deliver = (label, message) => {
      if (message.settle?.[0] === 2 ** 52) settles.push({ label, ok: message.settle[1] });
      else original(label, message);
    };
    try {
      for (const [label, message] of forged) views.host.post(label, JSON.stringify(message));
      await until('both forged calls settled', () => settles.length === 2);
    } finally {
      views.deliver = original;
    }
    assert.deepEqual(settles.map((s) => s.ok), [false, false]);
    const state = await views.host.shell();
    assert.equal(state.clipboard, before);
    assert.equal(state.launch_at_login, true);
  });

  await step('Sign Out', async () => {
    const page = await views.page('settings');
    await page.click('#logout-button');
    await views.untilWindow('settings', false);
    assert.ok(bwRuns().some((run) => run.args.join(' ') === 'logout'));
    views.host.send({ tray: 'settings' });
    await views.untilWindow('settings', true);
    await views.untilPage('settings', 'signed out', () =>
      document.getElementById('account-label').textContent === 'Account (Not signed in)' &&
      document.getElementById('logout-button').textContent === 'Sign In');
    await checkState(views, 'settings', 'signed out');
    await checkFitAcross(views, 'settings', 'signed out');
  });

  await step('every call answered, no page exception, no refused message', async () => {
    await views.untilAnswered();
    for (const view of views.views.values()) assert.deepEqual(view.errors, [], `exceptions in ${view.label}`);
    assert.deepEqual(views.host.errors, []);
    assert.deepEqual(axeFindings.grave, [], 'serious or critical axe findings');
    const { callsAnswered, callsMade, callsOfClosedWindows } = views;
    assert.equal(callsAnswered + callsOfClosedWindows, callsMade, `answered ${callsAnswered} of ${callsMade}`);
  });
});

