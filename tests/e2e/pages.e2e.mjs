// A person's session with Brisko, end to end: the real program with its embedded pages on an X
// display, a scripted `bw` behind it, keys and clicks sent through the X server, the clipboard
// read with xclip. The pages are read (never changed) through the test build's control channel.
// Started by run-e2e.sh, which provides the display, the bus, the folders and the namespace.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';
import { bwRuns as loggedBwRuns, statusJson as scriptedStatusJson } from '../support/scripted-bw.mjs';
import { settingsFitBody, settingsFitFaults } from '../support/settings-fit.mjs';
import { sleep, until } from '../support/waiting.mjs';

const env = process.env;
const WORK = env.BRISKO_E2E_WORK;
const SHOTS = env.BRISKO_E2E_SHOTS;
const SCRIPT = join(WORK, 'bw-script.json');
const BW_LOG = join(WORK, 'bw-log.jsonl');
const SIGNED_IN = join(WORK, 'state-signed-in');
const UNLOCKED = join(WORK, 'state-unlocked');
const SERVER_STOPPED = join(WORK, 'state-server-stopped');
const PREFERENCES = join(env.XDG_CONFIG_HOME, 'app.brisko.desktop', 'preferences.json');

const CLIENT_ID = 'user.e2e-client';
const CLIENT_SECRET = 'e2e-client-secret';
const MASTER_PASSWORD = 'correct horse battery';
const SESSION_KEY = Buffer.alloc(64, 7).toString('base64');
const TOTP_SECRET = 'JBSWY3DPEHPK3PXP';
const WRONG_PASSWORD = 'not the master password';
// What the pinned CLI (2026.9.0) writes to standard error for a wrong master password.
const WRONG_PASSWORD_STDERR = [
  'ERROR bitwarden_crypto::keys::master_key: error=The decryption operation failed',
  'ERROR bitwarden_core::client::internal: error=Cryptography error, The decryption operation failed',
  'ERROR bitwarden_core::key_management::crypto: error=Cryptography error, The decryption operation failed',
  'Cryptography error, The decryption operation failed',
].join('\n\n');
const WRONG_PASSWORD_NOTICE = 'bw failed: Cryptography error, The decryption operation failed';

// ------------------------------------------------------------------ the scripted bw

const ITEMS = [
  {
    object: 'item',
    id: '0b7e6f0e-0001-4000-8000-000000000001',
    type: 1,
    name: 'GitHub',
    login: {
      username: 'octo@example.com',
      password: 'gh-Secret-1',
      totp: TOTP_SECRET,
      uris: [{ match: null, uri: 'https://github.com/login' }],
    },
  },
  {
    object: 'item',
    id: '0b7e6f0e-0002-4000-8000-000000000002',
    type: 1,
    name: 'GitLab',
    login: { username: 'octo-lab', password: 'gl-Secret-2', uris: [{ uri: 'https://gitlab.com' }] },
  },
  {
    object: 'item',
    id: '0b7e6f0e-0003-4000-8000-000000000003',
    type: 3,
    name: 'Visa Debit',
    card: {
      cardholderName: 'Ada Lovelace',
      brand: 'Visa',
      number: '4111111111111111',
      expMonth: '4',
      expYear: '2031',
      code: '123',
    },
  },
  { object: 'item', id: '0b7e6f0e-0004-4000-8000-000000000004', type: 2, name: 'Git notes', notes: 'n' },
  {
    object: 'item',
    id: '0b7e6f0e-0005-4000-8000-000000000005',
    type: 1,
    name: 'Bank',
    login: { username: 'ada', password: 'bank-pw', uris: [{ uri: 'https://bank.example' }] },
  },
];

const statusJson = (status) => scriptedStatusJson(status, 'e2e@example.com');

function writeBwScript() {
  const session = { BW_SESSION: SESSION_KEY };
  const rules = [
    { args: ['--version'], responses: [{ stdout: '2026.9.0\n' }] },
    { match: 'prefix', args: ['config', 'server'], responses: [{ stdout: 'Saved setting `config`.' }] },
    {
      args: ['login', '--apikey'],
      env: { BW_CLIENTID: CLIENT_ID, BW_CLIENTSECRET: CLIENT_SECRET },
      responses: [{ stdout: 'You are logged in!\n\nTo unlock your vault, use the `unlock` command.', touch: [SIGNED_IN] }],
    },
    {
      args: ['login', '--apikey'],
      responses: [{ stderr: 'client_id or client_secret is incorrect. Try again.', exit: 1 }],
    },
    {
      match: 'prefix',
      args: ['--raw', 'unlock'],
      env: { BW_PASSWORD: MASTER_PASSWORD },
      files: { [SIGNED_IN]: true },
      responses: [{ stdout: SESSION_KEY, touch: [UNLOCKED] }],
    },
    { match: 'prefix', args: ['--raw', 'unlock'], responses: [{ stderr: WRONG_PASSWORD_STDERR, exit: 1 }] },
    { args: ['status'], env: session, files: { [UNLOCKED]: true }, responses: [{ stdout: statusJson('unlocked') }] },
    { args: ['status'], files: { [SIGNED_IN]: true }, responses: [{ stdout: statusJson('locked') }] },
    { args: ['status'], responses: [{ stdout: statusJson('unauthenticated') }] },
    { args: ['sync'], files: { [SERVER_STOPPED]: true }, responses: [{ stderr: 'fetch failed', exit: 1 }] },
    { args: ['sync'], env: session, files: { [UNLOCKED]: true }, responses: [{ stdout: 'Syncing complete.' }] },
    {
      args: ['list', 'items'],
      env: session,
      files: { [UNLOCKED]: true },
      responses: [{ stdout: JSON.stringify(ITEMS) }],
    },
    { args: ['logout'], responses: [{ stdout: 'You have logged out.', remove: [SIGNED_IN, UNLOCKED] }] },
  ];
  writeFileSync(SCRIPT, JSON.stringify({ rules, otherwise: { stderr: 'Vault is locked.', exit: 1 } }));
}

const bwRuns = () => loggedBwRuns(BW_LOG);

// RFC 6238 with SHA-1, 30 s, 6 digits: the code a phone would show for the GitHub item.
function totpAt(secret, unixSeconds) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const c of secret) bits += alphabet.indexOf(c).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(unixSeconds / 30)));
  const mac = createHmac('sha1', key).update(counter).digest();
  const offset = mac[19] & 0xf;
  const value = (mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000;
  return String(value).padStart(6, '0');
}

// ------------------------------------------------------------------ the program


class Program {
  constructor() {
    this.nextId = 1;
    this.pending = new Map();
    this.events = [];
    this.child = spawn(env.BRISKO_E2E_PROGRAM, [], {
      env: {
        ...env,
        BRISKO_BW_PATH: env.BRISKO_E2E_FAKE_BW,
        FAKE_BW_SCRIPT: SCRIPT,
        FAKE_BW_LOG: BW_LOG,
        BRISKO_E2E_FD: '3',
      },
      stdio: ['pipe', 'inherit', 'inherit', 'pipe'],
    });
    this.exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
    createInterface({ input: this.child.stdio[3] }).on('line', (line) => this.receive(JSON.parse(line)));
  }

  receive(message) {
    if (message.event) {
      this.events.push(message);
      return;
    }
    const waiter = this.pending.get(message.id);
    if (!waiter) return;
    this.pending.delete(message.id);
    if ('err' in message) waiter.reject(new Error(String(message.err)));
    else waiter.resolve(message.ok);
  }

  request(body, timeoutMs = 30000) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`no answer to ${JSON.stringify(body)}`));
      }, timeoutMs);
      this.pending.set(id, {
        resolve: (value) => {
          clearTimeout(timer);
          resolve(value);
        },
        reject: (error) => {
          clearTimeout(timer);
          reject(error);
        },
      });
      this.child.stdin.write(`${JSON.stringify({ id, ...body })}\n`);
    });
  }

  read(window, body) {
    return this.request({ eval: { window, body } });
  }

  windows() {
    return this.request({ windows: true });
  }

  until(what, check, timeoutMs) {
    return until(what, check, timeoutMs);
  }

  untilPage(window, what, body, timeoutMs) {
    return this.until(`${window}: ${what}`, () => this.read(window, body), timeoutMs);
  }

  untilWindow(label, visible, timeoutMs) {
    return this.until(`window ${label} ${visible ? 'shown' : 'hidden'}`, async () => {
      const found = (await this.windows())[label];
      return visible ? found?.visible === true : !found?.visible;
    }, timeoutMs);
  }

  async eventually(what, predicate, timeoutMs = 60000) {
    return this.until(what, () => this.events.find(predicate), timeoutMs);
  }

  // The first answer to a page's command among the notices that came after the first `start`.
  answered(start, window, command, timeoutMs) {
    return this.until(`${window}: ${command} answered`, () =>
      this.events.slice(start).find((e) => e.event === 'answered' && e.window === window && e.command === command),
    timeoutMs);
  }

  // What a person sees of the window: the screen as the X server shows it (wallpaper, window
  // manager frame, compositor), cut to the window with its frame.
  async shot(window, name) {
    // Let the height animation and the last paint settle.
    await sleep(600);
    const xid = (await this.windows())[window]?.xid;
    assert.ok(xid, `no X window for ${window}`);
    const frame = screenRect(xid);
    execFileSync('import', ['-window', 'root', '-crop', `${frame.width}x${frame.height}+${frame.x}+${frame.y}`,
      '+repage', join(SHOTS, name)], { timeout: 20000 });
    return join(SHOTS, name);
  }

  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill('SIGTERM');
    const ended = await Promise.race([this.exited, sleep(20000).then(() => null)]);
    if (!ended) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}

// Where a window is on the screen with the frame the window manager put around it: the window
// from xwininfo, the frame's borders from _NET_FRAME_EXTENTS (none for a frameless window).
function screenRect(xid) {
  const info = execFileSync('xwininfo', ['-id', String(xid)], { timeout: 5000 }).toString();
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  const extents = execFileSync('xprop', ['-id', String(xid), '_NET_FRAME_EXTENTS'], { timeout: 5000 }).toString();
  const [left, right, top, bottom] = (/=\s*(\d+), (\d+), (\d+), (\d+)/.exec(extents) ?? [0, 0, 0, 0, 0])
    .slice(1)
    .map(Number);
  const x = field('Absolute upper-left X') - left;
  const y = field('Absolute upper-left Y') - top;
  return {
    x: Math.max(0, x),
    y: Math.max(0, y),
    width: field('Width') + left + right + Math.min(0, x),
    height: field('Height') + top + bottom + Math.min(0, y),
  };
}

// ------------------------------------------------------------------ a person's hands

function xdotool(...args) {
  execFileSync('xdotool', args, { stdio: ['ignore', 'pipe', 'inherit'], timeout: 10000 });
}

const press = (...keys) => xdotool('key', '--delay', '60', ...keys);
// Letters typed and Enter pressed 25 ms after the last of them, as a person who knows what
// comes first.
const typeAndEnter = (letters) => xdotool('key', '--delay', '25', ...letters, 'Return');
const typeText = (text) => xdotool('type', '--delay', '25', text);

// Whether a list of a <select> is open: the program's own menu window of the combo box type, on
// show once the click that opens it has been taken.
function selectListShown(app) {
  const found = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(app.child.pid)], {
    timeout: 5000,
  }).toString();
  return found
    .split('\n')
    .filter(Boolean)
    .some((id) =>
      execFileSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { timeout: 5000 })
        .toString()
        .includes('_NET_WM_WINDOW_TYPE_COMBO'),
    );
}

function clipboard() {
  return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { timeout: 5000 }).toString();
}

async function click(app, window, selector) {
  const point = await app.read(
    window,
    `const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
  );
  const where = (await app.windows())[window];
  xdotool('mousemove', '--sync', String(Math.round(where.x + point.x)), String(Math.round(where.y + point.y)));
  xdotool('click', '1');
  // The hand leaves the window again, to rest where it does not cover what the test looks at.
  await sleep(150);
  xdotool('mousemove', '--sync', '1', '1');
}

// Clicks a field and waits until it has the keyboard focus, as a person waits for the caret.
async function clickField(app, window, selector) {
  await click(app, window, selector);
  await app.untilPage(window, `${selector} focused`, `return document.activeElement === document.querySelector(${JSON.stringify(selector)})`);
}

// Types into the focused field and checks what arrived, as a person glances at the field; a
// field that did not get every key is typed again.
async function typeInto(app, window, selector, text) {
  const value = `return document.querySelector(${JSON.stringify(selector)}).value`;
  await app.untilPage(window, `${selector} focused`, `return document.activeElement === document.querySelector(${JSON.stringify(selector)})`);
  for (let attempt = 0; attempt < 3; attempt += 1) {
    typeText(text);
    const arrived = await app
      .until(`${selector} holding the typed text`, async () => (await app.read(window, value)) === text, 10000)
      .catch(() => false);
    if (arrived) return;
    press('ctrl+a', 'BackSpace');
  }
  throw new Error(`${selector} never held the typed text`);
}

// A click on an item of the tray icon's menu, as the desktop's tray sends it over the session bus
// (the StatusNotifierItem's menu is a com.canonical.dbusmenu object).
const TRAY_MENU = '/org/ayatana/NotificationItem/brisko/Menu';

function gdbus(...args) {
  return execFileSync('gdbus', ['call', '--session', ...args], { timeout: 5000, stdio: ['ignore', 'pipe', 'ignore'] }).toString();
}

function trayClick(label) {
  const names = gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/', '--method', 'org.freedesktop.DBus.ListNames');
  for (const [, name] of names.matchAll(/'(:[0-9.]+)'/g)) {
    let layout;
    try {
      layout = gdbus('--dest', name, '--object-path', TRAY_MENU, '--method', 'com.canonical.dbusmenu.GetLayout', '0', 'int32 -1', '@as []');
    } catch {
      continue;
    }
    for (const [, id, text] of layout.matchAll(/<\((\d+), \{'label': <'([^']*)'>/g)) {
      if (text !== label) continue;
      gdbus('--dest', name, '--object-path', TRAY_MENU, '--method', 'com.canonical.dbusmenu.Event',
        `int32 ${id}`, 'clicked', '<int32 0>', 'uint32 0');
      return;
    }
  }
  throw new Error(`no tray menu item ${label}`);
}

// What the overlay shows, as a person would describe it.
const OVERLAY_VIEW = `
  const shown = (id) => !document.getElementById(id).classList.contains('is-hidden');
  return {
    login: shown('auth-view') && shown('login-form'),
    unlock: shown('auth-view') && shown('unlock-form'),
    search: shown('results-view'),
    searchEnabled: !document.getElementById('search-input').disabled,
    cacheLoading: document.getElementById('search-input').getAttribute('aria-busy') === 'true',
    focused: document.activeElement ? document.activeElement.id : null,
    query: document.getElementById('search-input').value,
    rows: [...document.querySelectorAll('.result-item .result-title')].map((e) => e.textContent),
    count: document.getElementById('search-meta').textContent,
    notice: document.querySelector('#status-banner .inline-notice__message').textContent,
    theme: document.body.dataset.theme || 'system',
  };`;

const overlay = (app) => app.read('main', OVERLAY_VIEW);

async function untilOverlay(app, what, predicate, timeoutMs) {
  let last;
  return app
    .until(`overlay: ${what}`, async () => {
      last = await overlay(app);
      return predicate(last) ? last : false;
    }, timeoutMs)
    .catch((error) => {
      throw new Error(`${error.message}; the overlay showed ${JSON.stringify(last)}`);
    });
}

// A wrong master password typed into the unlock form: the notice above the form, and the field
// focused with the typed text selected, so that the next try replaces it.
async function wrongPassword(app) {
  await typeInto(app, 'main', '#unlock-password', WRONG_PASSWORD);
  press('Return');
  await untilOverlay(app, 'the notice over the unlock form', (v) => v.unlock && v.notice === WRONG_PASSWORD_NOTICE);
  await app.untilPage('main', 'the refused password selected in the focused field', `
    const field = document.getElementById('unlock-password');
    return document.activeElement === field && field.selectionStart === 0 &&
      field.selectionEnd === field.value.length && !document.getElementById('unlock-button').disabled;`);
}

// ------------------------------------------------------------------ the session

let app;

before(() => {
  writeBwScript();
  app = new Program();
});

after(async () => {
  if (env.BRISKO_E2E_VERBOSE) {
    console.log(JSON.stringify(app.events));
    console.log(JSON.stringify(bwRuns().map((run) => run.args)));
  }
  await app?.stop();
});

test('a person signs in, searches, copies and changes the settings', async (t) => {
  await app.eventually('the program ready', (e) => e.event === 'ready');

  await t.test('the terms come first and Agree leads to the sign-in form', async () => {
    await app.untilWindow('terms', true);
    await app.untilPage('terms', 'Agree offered', `
      return document.readyState === 'complete' &&
        !document.getElementById('terms-agree').classList.contains('is-hidden');`);
    assert.equal((await app.windows()).main?.visible ?? false, false);
    assert.equal(
      await app.read('terms', "return document.getElementById('terms-effective-date').textContent"),
      'February 16, 2026',
    );
    await app.shot('terms', 'terms-light.png');
    await click(app, 'terms', '#terms-agree');
    await app.untilWindow('main', true);
    await app.untilWindow('terms', false);
    await untilOverlay(app, 'the login form, Client ID focused', (v) => v.login && v.focused === 'login-client-id');
    await app.shot('main', 'overlay-sign-in-light.png');
  });

  await t.test('an API key sign-in lands on the unlock form', async () => {
    await typeInto(app, 'main', '#login-client-id', CLIENT_ID);
    await clickField(app, 'main', '#login-client-secret');
    await typeInto(app, 'main', '#login-client-secret', CLIENT_SECRET);
    press('Return');
    const view = await untilOverlay(app, 'the unlock form', (v) => v.unlock && v.focused === 'unlock-password');
    assert.equal(view.notice, '');
    assert.equal(await app.read('main', "return document.getElementById('login-client-secret').value"), '');
    const login = bwRuns().find((run) => run.args.join(' ') === 'login --apikey');
    assert.equal(login.bw_env.BW_CLIENTID, CLIENT_ID);
    await app.shot('main', 'overlay-unlock-light.png');
  });

  await t.test('a wrong master password shows the CLI\'s sentence above the whole unlock form', async () => {
    await wrongPassword(app);
    await app.shot('main', 'overlay-unlock-notice-light.png');
  });

  await t.test('unlocking shows the search view once the vault is loaded', async () => {
    await typeInto(app, 'main', '#unlock-password', MASTER_PASSWORD);
    const start = app.events.length;
    press('Return');
    // The search view shows, open for typing, while the cache still loads.
    const loaded = await app.answered(start, 'main', 'vault_refresh');
    assert.equal(loaded.ok, true, 'the cache loaded');
    const view = await untilOverlay(app, 'the search view, the cache in',
      (v) => v.search && v.searchEnabled && !v.cacheLoading && v.focused === 'search-input');
    assert.equal(view.query, '');
    const args = bwRuns().map((run) => run.args.join(' '));
    assert.ok(args.includes('list items'), 'the vault was listed');
    for (const secret of [CLIENT_SECRET, MASTER_PASSWORD, SESSION_KEY]) {
      assert.ok(!args.some((a) => a.includes(secret)), 'no secret among the arguments of bw');
    }
  });

  await t.test('typing a query lists the ranked rows', async () => {
    await typeInto(app, 'main', '#search-input', 'git');
    const view = await untilOverlay(app, 'rows for "git"', (v) => v.rows.length >= 3);
    assert.deepEqual(view.rows.slice(0, 2).sort(), ['GitHub', 'GitLab']);
    assert.ok(view.rows.includes('Git notes'));
    assert.ok(!view.rows.includes('Bank'));
    assert.match(view.count, /^\d+ items found$/);
    await app.untilPage('main', 'the GitHub code', `
      const slot = [...document.querySelectorAll('.result-item')]
        .find((row) => row.querySelector('.result-title').textContent === 'GitHub')
        .querySelector('.result-subtitle-totp');
      return /^\\[\\d{3} \\d{3}\\]$/.test(slot.textContent);`);
    await app.shot('main', 'overlay-results-light.png');
  });

  await t.test('Enter copies the password of the selected row and hides the overlay', async () => {
    const first = (await overlay(app)).rows[0];
    press('Return');
    await app.untilWindow('main', false);
    const expected = first === 'GitHub' ? 'gh-Secret-1' : 'gl-Secret-2';
    assert.equal(clipboard(), expected);
  });

  await t.test('Ctrl+C copies the username', async () => {
    press('alt+shift+p');
    await app.untilWindow('main', true);
    await untilOverlay(app, 'an empty search box', (v) => v.search && v.focused === 'search-input' && v.query === '');
    await typeInto(app, 'main', '#search-input', 'github');
    await untilOverlay(app, 'the GitHub row', (v) => v.rows[0] === 'GitHub');
    press('ctrl+c');
    await app.untilWindow('main', false);
    assert.equal(clipboard(), 'octo@example.com');
  });

  await t.test('Ctrl+T copies the one-time code on show', async () => {
    press('alt+shift+p');
    await app.untilWindow('main', true);
    await typeInto(app, 'main', '#search-input', 'github');
    const shownCode = await app.untilPage('main', 'a code on show', `
      const slot = document.querySelector('.result-item .result-subtitle-totp');
      return /^\\[\\d{3} \\d{3}\\]$/.test(slot.textContent) && slot.textContent.replace(/[\\[\\] ]/g, '');`);
    const now = Date.now() / 1000;
    assert.ok([totpAt(TOTP_SECRET, now), totpAt(TOTP_SECRET, now - 30)].includes(shownCode));
    press('ctrl+t');
    await app.untilWindow('main', false);
    const copied = clipboard();
    assert.ok([shownCode, totpAt(TOTP_SECRET, Date.now() / 1000)].includes(copied), `copied ${copied}`);
  });

  await t.test('Escape dismisses, and the next show starts with an empty search', async () => {
    press('alt+shift+p');
    await app.untilWindow('main', true);
    await typeInto(app, 'main', '#search-input', 'bank');
    await untilOverlay(app, 'the Bank row', (v) => v.rows[0] === 'Bank');
    press('Escape');
    await app.untilWindow('main', false);
    press('alt+shift+p');
    await app.untilWindow('main', true);
    await untilOverlay(app, 'the search view, empty', (v) => v.search && v.query === '' && v.rows.length === 0);
  });

  await t.test('Enter pressed at once after an edited query copies that query\'s first item', async () => {
    if ((await app.windows()).main?.visible) {
      press('Escape');
      await app.untilWindow('main', false);
    }
    for (let round = 1; round <= 3; round += 1) {
      press('alt+shift+p');
      await app.untilWindow('main', true);
      await untilOverlay(app, 'an empty search box', (v) => v.search && v.focused === 'search-input' && v.query === '');
      await typeInto(app, 'main', '#search-input', 'github');
      await untilOverlay(app, 'the GitHub row', (v) => v.rows[0] === 'GitHub');
      press('ctrl+a');
      typeAndEnter([...'gitlab']);
      await app.untilWindow('main', false);
      assert.equal(clipboard(), 'gl-Secret-2', `round ${round}`);
    }
    // While the edited text is searched no row of the earlier one is on show.
    press('alt+shift+p');
    await app.untilWindow('main', true);
    await typeInto(app, 'main', '#search-input', 'github');
    await untilOverlay(app, 'the GitHub row', (v) => v.rows[0] === 'GitHub');
    press('ctrl+a');
    typeText('bank');
    // Once the page has the first key of the edit, before the edited text's rows can be in (the
    // search waits for the last key): no GitHub row under the box.
    const seen = await untilOverlay(app, 'the edit in the box', (v) => v.query !== 'github');
    const frame = screenRect((await app.windows()).main.xid);
    execFileSync('import', ['-window', 'root', '-crop', `${frame.width}x${frame.height}+${frame.x}+${frame.y}`,
      '+repage', join(SHOTS, 'overlay-while-searching.png')], { timeout: 20000 });
    assert.ok(!seen.rows.includes('GitHub'), `rows while searching: ${seen.rows}`);
    await untilOverlay(app, 'the Bank row', (v) => v.rows[0] === 'Bank');
    await app.shot('main', 'overlay-edited-query.png');
    press('Escape');
    await app.untilWindow('main', false);
  });

  await t.test('the settings window shows the account, the last sync and the timeout', async () => {
    trayClick('Settings');
    await app.untilWindow('settings', true);
    const settings = await app.untilPage('settings', 'the account', `
      const text = (id) => document.getElementById(id).textContent;
      return text('account-label') !== 'Account (Not signed in)' && {
        account: text('account-label'),
        lastSync: text('last-sync-value'),
        timeout: document.getElementById('timeout-select').value,
        timeoutText: document.getElementById('timeout-select').selectedOptions[0].textContent,
        auth: text('logout-button'),
        hotkey: text('hotkey-record-button'),
      };`);
    assert.equal(settings.account, 'Account (e2e@example.com) [US]');
    assert.notEqual(settings.lastSync, 'Not synced yet');
    assert.equal(settings.timeout, '1440');
    assert.equal(settings.timeoutText, 'A day (default)');
    assert.equal(settings.auth, 'Sign Out');
    assert.equal(settings.hotkey, '\u2325\u21e7P');
    await app.shot('settings', 'settings-light.png');
  });

  await t.test('a Sync against a stopped server is reported as failed', async () => {
    const lastSync = () => app.read('settings', "return document.getElementById('last-sync-value').textContent");
    const before = await lastSync();
    const start = app.events.length;
    const answered = (command) =>
      app.events.slice(start).find((e) => e.event === 'answered' && e.window === 'settings' && e.command === command);
    writeFileSync(SERVER_STOPPED, '');
    try {
      await click(app, 'settings', '#sync-button');
      // Told as a system notification, or in the page when the desktop shows none.
      await app.until('the failed sync reported', async () => {
        const notified = answered('notify_system_error');
        if (notified?.ok) return true;
        const inline = await app.read('settings', `
          const box = document.getElementById('settings-error');
          return !box.classList.contains('is-hidden') && box.querySelector('.inline-notice__message').textContent;`);
        if (inline) assert.equal(inline, 'Sync failed. Continuing with available vault data.');
        return Boolean(inline);
      });
      assert.ok(bwRuns().some((run) => run.args.join(' ') === 'sync'));
      assert.equal(await lastSync(), before);
      await app.shot('settings', 'settings-sync-failed.png');
      // The whole screen: the desktop's notification, when there is one, is outside the window.
      execFileSync('import', ['-window', 'root', join(SHOTS, 'desktop-sync-failed.png')], { timeout: 20000 });
    } finally {
      rmSync(SERVER_STOPPED, { force: true });
    }
  });

  await t.test('a recorded hotkey then toggles the overlay', async () => {
    await click(app, 'settings', '#hotkey-record-button');
    await app.untilPage('settings', 'recording', "return document.getElementById('hotkey-record-button').textContent === 'Press keys...'");
    press('ctrl+alt+k');
    await app.untilPage('settings', 'the new hotkey', "return document.getElementById('hotkey-record-button').textContent === '\u2303\u2325K'");
    await app.until('the new hotkey stored', () => JSON.parse(readFileSync(PREFERENCES, 'utf8')).hotkey === 'Control+Alt+K');
    const wasShown = (await app.windows()).main.visible;
    press('ctrl+alt+k');
    await app.untilWindow('main', !wasShown);
    press('ctrl+alt+k');
    await app.untilWindow('main', wasShown);
    // The X server hands the program the keys in order: once the new hotkey's press is in, the
    // old one's would have come before it.
    const start = app.events.length;
    press('alt+shift+p');
    press('ctrl+alt+k');
    await app.until('the new hotkey pressed', () =>
      app.events.slice(start).find((e) => e.event === 'hotkey' && e.pressed && e.text === 'Control+Alt+K'));
    const pressed = app.events.slice(start).filter((e) => e.event === 'hotkey' && e.pressed).map((e) => e.text);
    assert.deepEqual(pressed, ['Control+Alt+K'], 'the old hotkey is free again');
    await app.untilWindow('main', !wasShown);
    press('ctrl+alt+k');
    await app.untilWindow('main', wasShown);
  });

  // ---------------------------------------------------------------- fit checks
  await t.test('the settings window fits its longest notices, and no page scrolls', async () => {
    await click(app, 'settings', '#hotkey-record-button');
    // Keys count once the core has started the recording: until then the button is busy.
    await app.untilPage('settings', 'recording', `const button = document.getElementById('hotkey-record-button');
      return button.textContent === 'Press keys...' && !button.disabled;`);
    press('ctrl+k');
    await app.untilPage('settings', 'the two-modifier notice', "return !document.getElementById('settings-error').classList.contains('is-hidden')");
    await app.shot('settings', 'settings-hotkey-notice-light.png');
    const figures = await app.read('settings', settingsFitBody());
    assert.deepEqual(settingsFitFaults(figures, 'WebKitGTK'), []);
    // The window's height as the X server has it.
    const info = execFileSync('xwininfo', ['-id', String((await app.windows()).settings.xid)], { timeout: 5000 }).toString();
    const xHeight = Number(/Height:\s+(\d+)/.exec(info)[1]);
    assert.ok(figures.every((f) => f.cardsBottom <= xHeight), `the cards end below the window's ${xHeight} px`);
    if (env.BRISKO_E2E_VERBOSE) console.log(JSON.stringify(figures));
    for (const [label, shown] of Object.entries(await app.windows())) {
      if (!shown.visible) continue;
      const scrolls = await app.read(label, `const root = document.documentElement;
        return root.scrollHeight > window.innerHeight || root.scrollWidth > window.innerWidth;`);
      assert.equal(scrolls, false, `${label} shows a page scrollbar`);
    }
    press('Escape');
    await app.untilPage('settings', 'recording ended', "return document.getElementById('hotkey-record-button').textContent === '\u2303\u2325K'");
  });

  await t.test('choosing Dark turns the overlay dark without a reload', async () => {
    // A mark left on the page's window outlives a theme change but not a reload. (The page's
    // time origin is no such mark: WebKit reads it back through the wall clock, and it moved by
    // 5 ms in one run without any reload.)
    await app.read('main', "window.e2eLoadMark = 'before the theme change'; return true;");
    await click(app, 'settings', '#appearance-select');
    await app.until('the list of themes open', () => selectListShown(app));
    press('Down', 'Down', 'Return');
    await app.untilPage('settings', 'the dark theme', "return document.body.dataset.theme === 'dark'");
    await app.untilPage('main', 'the dark overlay', "return document.body.dataset.theme === 'dark'");
    await app.untilPage('terms', 'the dark terms page', "return document.body.dataset.theme === 'dark'");
    assert.equal(await app.read('main', 'return window.e2eLoadMark ?? null'), 'before the theme change');
    await app.shot('settings', 'settings-dark.png');

    if (!(await app.windows()).main.visible) press('ctrl+alt+k');
    await app.untilWindow('main', true);
    await typeInto(app, 'main', '#search-input', 'git');
    await untilOverlay(app, 'rows in the dark', (v) => v.rows.length >= 3 && v.theme === 'dark');
    await app.untilPage('main', 'the code in the dark', `
      return /^\\[\\d{3} \\d{3}\\]$/.test(document.querySelector('.result-item .result-subtitle-totp').textContent);`);
    await app.shot('main', 'overlay-results-dark.png');
  });

  await t.test('a vault found locked on show leads to the unlock form', async () => {
    press('Escape');
    await app.untilWindow('main', false);
    rmSync(UNLOCKED);
    press('ctrl+alt+k');
    await app.untilWindow('main', true);
    await untilOverlay(app, 'the unlock form', (v) => v.unlock);
    await app.shot('main', 'overlay-unlock-dark.png');
    await wrongPassword(app);
    await app.shot('main', 'overlay-unlock-notice-dark.png');
  });

  await t.test('the terms open again from the settings, in the dark theme', async () => {
    // The overlay goes first: it is kept above the settings window and may cover the link.
    press('Escape');
    await app.untilWindow('main', false);
    await click(app, 'settings', '#terms-button');
    await app.untilWindow('terms', true);
    await app.untilPage('terms', 'the accepted terms, dark', `
      return document.body.dataset.theme === 'dark' &&
        !document.getElementById('terms-accepted').classList.contains('is-hidden');`);
    await app.shot('terms', 'terms-dark.png');
    // Accepted: the page's close hook lets the window go, and the program stays.
    press('alt+F4');
    await app.until('the terms window closed', async () => !('terms' in (await app.windows())));
    assert.equal(app.child.exitCode, null);
  });

  const ACCOUNT = `
    const text = (id) => document.getElementById(id).textContent;
    return text('account-label') + ' / ' + text('logout-button');`;
  const untilAccount = (what, expected) =>
    app.untilPage('settings', what, `${ACCOUNT.replace('return ', 'const seen = ')}; return seen === ${JSON.stringify(expected)} && seen;`);

  await t.test('the settings window follows a Sign Out, a sign-in through the overlay and a revalidation', async () => {
    await click(app, 'settings', '#logout-button');
    await app.untilWindow('settings', false);
    trayClick('Settings');
    await app.untilWindow('settings', true);
    await untilAccount('signed out', 'Account (Not signed in) / Sign In');
    await app.shot('settings', 'settings-after-sign-out.png');

    await click(app, 'settings', '#logout-button');
    await app.untilWindow('main', true);
    await untilOverlay(app, 'the login form', (v) => v.login);
    await clickField(app, 'main', '#login-client-secret');
    await typeInto(app, 'main', '#login-client-secret', CLIENT_SECRET);
    press('Return');
    await untilOverlay(app, 'the unlock form', (v) => v.unlock && v.focused === 'unlock-password');
    await typeInto(app, 'main', '#unlock-password', MASTER_PASSWORD);
    press('Return');
    await untilOverlay(app, 'the search view', (v) => v.search && v.focused === 'search-input');
    press('Escape');
    await app.untilWindow('main', false);
    trayClick('Settings');
    await app.untilWindow('settings', true);
    await untilAccount('signed in again', 'Account (e2e@example.com) [US] / Sign Out');
    await app.shot('settings', 'settings-after-sign-in.png');

    // Leaving the overlay for another window hides it and empties its search.
    press('ctrl+alt+k');
    await app.untilWindow('main', true);
    await typeInto(app, 'main', '#search-input', 'git');
    await untilOverlay(app, 'rows for "git"', (v) => v.rows.length >= 3);
    xdotool('windowactivate', '--sync', String((await app.windows()).settings.xid));
    await app.untilWindow('main', false);
    press('ctrl+alt+k');
    await app.untilWindow('main', true);
    await untilOverlay(app, 'the search box focused and empty',
      (v) => v.search && v.focused === 'search-input' && v.query === '' && v.rows.length === 0);
    press('Escape');
    await app.untilWindow('main', false);

    // bw no longer knows the account: the next show of the overlay finds out.
    rmSync(UNLOCKED, { force: true });
    rmSync(SIGNED_IN, { force: true });
    press('ctrl+alt+k');
    await app.untilWindow('main', true);
    await untilOverlay(app, 'the login form', (v) => v.login);
    await untilAccount('signed out by the revalidation', 'Account (Not signed in) / Sign In');
    press('Escape');
    await app.shot('settings', 'settings-after-revalidation.png');
  });
});

test('closing the terms window before agreeing ends the program as Disagree does', async () => {
  await app.stop();
  rmSync(PREFERENCES, { force: true });
  app = new Program();
  // The close comes as soon as the window is there, whether or not its page is ready.
  await app.until('the terms window', async () => (await app.windows()).terms?.xid);
  await app.untilWindow('terms', true);
  press('alt+F4');
  const ended = await Promise.race([app.exited, sleep(30000).then(() => null)]);
  assert.deepEqual(ended, { code: 0, signal: null });
  const stored = existsSync(PREFERENCES) ? JSON.parse(readFileSync(PREFERENCES, 'utf8')) : {};
  assert.equal(stored.terms ?? null, null);
});
