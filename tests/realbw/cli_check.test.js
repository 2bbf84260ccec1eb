'use strict';
// The test server against the real CLI alone, without Brisko: every sign-in grant, unlock, sync
// and a listing that decrypts to exactly the fixture's fields. When this fails, the server no
// longer speaks what the pinned CLI expects; the Brisko suites build on it.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { FIXTURE, config, assertOnlyLoopback, freshFolder, startServer, runBw } = require('./lib/realbw');

const [alice, bob] = FIXTURE.accounts;
let server;
const appdata = freshFolder('cli-check');
const bw = (args, env) => runBw(args, { appdata, env });

function expectOk(run, what) {
  assert.equal(run.code, 0, `${what}: exit ${run.code}\nstdout: ${run.stdout}\nstderr: ${run.stderr}`);
  return run.stdout.trim();
}

// What `bw list items` shows of a fixture cipher, in the fixture's own terms.
function listed(item) {
  const out = { id: item.id, type: item.type, name: item.name };
  if (item.notes !== undefined) out.notes = item.notes;
  if (item.login) {
    out.login = { username: item.login.username, password: item.login.password,
      uris: item.login.uris.map((u) => u.uri) };
    if (item.login.totp !== undefined) out.login.totp = item.login.totp;
  }
  for (const part of ['card', 'identity']) if (item[part]) out[part] = item[part];
  return out;
}

function fixtureView(c) {
  const out = { id: c.id, type: c.type, name: c.name };
  if (c.notes !== undefined) out.notes = c.notes;
  if (c.login) out.login = { ...c.login };
  for (const part of ['card', 'identity']) if (c[part]) out[part] = c[part];
  return out;
}

function byId(a, b) {
  return a.id < b.id ? -1 : 1;
}

before(async () => {
  assertOnlyLoopback();
  server = await startServer();
});
after(() => server.close());

test('the real CLI signs in, unlocks, syncs, lists and signs out against the test server', async () => {
  expectOk(await bw(['config', 'server', config.serverUrl]), 'config server');
  expectOk(await bw(['login', '--apikey'], { BW_CLIENTID: `user.${alice.id}`, BW_CLIENTSECRET: alice.clientSecret }),
    'login --apikey');
  assert.equal(server.grants.client_credentials, 1);

  const session = expectOk(await bw(['unlock', '--raw', '--passwordenv', 'BW_PASSWORD', '--nointeraction'],
    { BW_PASSWORD: alice.masterPassword }), 'unlock');
  assert.match(session, /^[A-Za-z0-9+/=]{20,}$/);

  assert.equal(expectOk(await bw(['sync'], { BW_SESSION: session }), 'sync'), 'Syncing complete.');
  const items = JSON.parse(expectOk(await bw(['list', 'items'], { BW_SESSION: session }), 'list items'));
  assert.deepEqual(items.map(listed).sort(byId), alice.ciphers.map(fixtureView).sort(byId));
  assert.ok(server.grants.refresh_token >= 1, 'the CLI refreshed its access token');

  assert.equal(expectOk(await bw(['logout']), 'logout'), 'You have logged out.');
});

test('the real CLI signs in with e-mail and master password and lists the second account', async () => {
  const session = expectOk(await bw(['login', bob.email, '--passwordenv', 'BW_PASSWORD', '--raw'],
    { BW_PASSWORD: bob.masterPassword }), 'login with e-mail');
  assert.match(session, /^[A-Za-z0-9+/=]{20,}$/);
  const items = JSON.parse(expectOk(await bw(['list', 'items'], { BW_SESSION: session }), 'list items'));
  assert.deepEqual(items.map(listed), bob.ciphers.map(fixtureView));
  const status = JSON.parse(expectOk(await bw(['status'], { BW_SESSION: session }), 'status'));
  assert.deepEqual([status.status, status.userEmail, status.serverUrl], ['unlocked', bob.email, config.serverUrl]);
  expectOk(await bw(['logout']), 'logout');
});
