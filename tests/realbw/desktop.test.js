'use strict';
// The desktop program with its embedded pages, the real CLI and the test server, driven by keys
// through the X server and read back on the clipboard: from the global hotkey to a copied
// password, card number and one-time code. run_realbw.sh --display provides the Xvfb display
// and the session bus inside the test's namespaces.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { FIXTURE, assertOnlyLoopback, startServer, LineChild } = require('./lib/realbw');
const { totp } = require('./lib/totp');

const [alice] = FIXTURE.accounts;
const HOTKEY = 'alt+shift+p'; // the default hotkey
// Sized for a loaded 2-core machine: sign-in, unlock and the first refresh each run the CLI
// several times, and one CLI run there can take half a minute.
const CLI_STEP_MS = 180_000;
const ANSWER_MS = 60_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = (...args) => execFileSync('xdotool', args, { stdio: ['ignore', 'pipe', 'inherit'], timeout: 10_000 });
const press = (...keys) => xdotool('key', '--delay', '60', ...keys);
const typeText = (text) => xdotool('type', '--delay', '25', text);
const clipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { timeout: 5000 }).toString();

// The end-to-end test build of the program (tests/e2e/e2e_app.cpp) and its control channel.
class Desktop extends LineChild {
  async request(body, limitMs) {
    const line = await this.exchange('id', body, (l, id) => l.id === id, limitMs);
    if ('err' in line) throw new Error(String(line.err));
    return line.ok;
  }

  // Answers wait while a command runs the CLI on the main thread (several seconds for a sign-in);
  // an evaluation sent while a page still loads may never be answered: callers retry.
  eval(window, body) {
    return this.request({ eval: { window, body } }, ANSWER_MS);
  }

  pageLoaded(window) {
    const loaded = (l) => l.event === 'page_loaded' && l.window === window;
    return this.lines.some(loaded) ? Promise.resolve() : this.waitLine(loaded, 60_000, `${window} page loaded`);
  }

  async visible(window) {
    return (await this.request({ windows: true }, ANSWER_MS))[window]?.visible === true;
  }

  async until(what, check, limitMs = 60_000) {
    const end = Date.now() + limitMs;
    let last;
    while (Date.now() < end) {
      try {
        last = await check();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
  }

  untilWindow(label, shown, limitMs) {
    return this.until(`${label} ${shown ? 'shown' : 'hidden'}`, async () => (await this.visible(label)) === shown, limitMs);
  }
}

// What the overlay shows, as a person would describe it.
const OVERLAY_VIEW = `
  const shown = (id) => !document.getElementById(id).classList.contains('is-hidden');
  return {
    login: shown('auth-view') && shown('login-form'),
    unlock: shown('auth-view') && shown('unlock-form'),
    search: shown('results-view') && !document.getElementById('search-input').disabled,
    focused: document.activeElement ? document.activeElement.id : null,
    rows: [...document.querySelectorAll('.result-item .result-title')].map((e) => e.textContent),
    notice: document.querySelector('#status-banner .inline-notice__message')?.textContent ?? '',
  };`;

let server;
let app;

function untilOverlay(what, predicate, limitMs) {
  return app.until(`overlay: ${what}`, async () => {
    const view = await app.eval('main', OVERLAY_VIEW);
    return predicate(view) ? view : false;
  }, limitMs);
}

// Shows the overlay with the hotkey, searches and waits for `name` to be the first row.
async function showAndFind(query, name) {
  press(HOTKEY);
  await app.untilWindow('main', true);
  await untilOverlay('the search box focused', (v) => v.search && v.focused === 'search-input');
  typeText(query);
  await untilOverlay(`${name} first for "${query}"`, (v) => v.rows[0] === name);
}

before(async () => {
  assertOnlyLoopback();
  server = await startServer();
  app = new Desktop(process.env.BRISKO_REALBW_DESKTOP);
  await app.waitLine((l) => l.event === 'ready', 30_000, 'ready');
  // The pointer rests in a corner, where a person leaves it, away from where the overlay appears.
  xdotool('mousemove', '--sync', '1', '1');
});

after(async () => {
  if (app && process.env.BRISKO_REALBW_VERBOSE) {
    // For a look at a failed run: what the program told, and its standard error.
    for (const line of app.lines) console.log(JSON.stringify(line));
    console.log(Buffer.concat(app.stderr).toString());
  }
  if (app) await app.close({ signal: 'SIGTERM' });
  if (server) await server.close();
});

test('from the hotkey to the clipboard with the real CLI', async (t) => {
  await t.test('the terms accepted, the hotkey shows the sign-in form', async () => {
    await app.untilWindow('terms', true);
    await app.pageLoaded('terms');
    await app.until('Agree offered', () => app.eval('terms', `
      const agree = document.getElementById('terms-agree');
      return document.readyState === 'complete' && !agree.disabled && !agree.classList.contains('is-hidden');`));
    // After Agree the overlay asks for the CLI's status, which runs on the program's main
    // thread: keys wait until it ends, and on a loaded machine that CLI run alone can outlast
    // the wait for the hide. A person sees the sign-in form settle first.
    const statusChecked = app.waitLine(
      (l) => l.event === 'answered' && l.window === 'main' && l.command === 'bw_status', CLI_STEP_MS, "the overlay's status check");
    await app.eval('terms', "document.getElementById('terms-agree').click(); return null;");
    await app.untilWindow('terms', false);
    await statusChecked;
    press('Escape');
    await app.untilWindow('main', false);
    press(HOTKEY);
    await app.untilWindow('main', true);
    await untilOverlay('the sign-in form', (v) => v.login && v.focused === 'login-client-id');
  });

  await t.test('an API key typed into the form signs the CLI in to the test server', async () => {
    typeText(`user.${alice.id}`);
    press('Tab');
    await untilOverlay('the secret field', (v) => v.focused === 'login-client-secret');
    typeText(alice.clientSecret);
    press('Return');
    const view = await untilOverlay('the unlock form', (v) => v.unlock && v.focused === 'unlock-password', CLI_STEP_MS);
    assert.equal(view.notice, '');
    assert.equal(server.grants.client_credentials, 1);
  });

  await t.test('the master password unlocks and the vault is loaded', async () => {
    // The search view shows, open for typing, while the cache still loads: status, sync and the
    // listing, each a run of the CLI.
    const loaded = app.waitLine(
      (l) => l.event === 'answered' && l.window === 'main' && l.command === 'vault_refresh', 3 * CLI_STEP_MS, 'the first refresh');
    typeText(alice.masterPassword);
    press('Return');
    await untilOverlay('the search view', (v) => v.search && v.focused === 'search-input', 2 * CLI_STEP_MS);
    assert.equal((await loaded).ok, true, 'the vault was loaded');
    typeText('github');
    await untilOverlay('GitHub first', (v) => v.rows[0] === 'GitHub');
  });

  await t.test('Enter copies the password and hides the overlay', async () => {
    press('Return');
    await app.untilWindow('main', false);
    assert.equal(clipboard(), 'gh-pass-Alpha1');
  });

  await t.test('on the next show Enter on a card copies its number', async () => {
    await showAndFind('visa', 'Visa Card');
    press('Return');
    await app.untilWindow('main', false);
    assert.equal(clipboard(), '4111 1111 1111 1111');
  });

  await t.test('Ctrl+T copies the code the fixture\'s secret gives now', async () => {
    const stored = alice.ciphers.find((c) => c.name === 'GitLab').login.totp;
    const before = Math.floor(Date.now() / 1000);
    await showAndFind('gitlab', 'GitLab');
    press('ctrl+t');
    await app.untilWindow('main', false);
    const after = Math.floor(Date.now() / 1000);
    assert.ok([totp(stored, before).code, totp(stored, after).code].includes(clipboard()));
  });
});
