'use strict';
// Brisko's core through brisko-harness against the real Bitwarden CLI and the test server: one
// harness session, one account's life from sign-in to sign-out, then the second account signed
// in with e-mail and master password. The steps build on each other and run in order.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { FIXTURE, config, assertOnlyLoopback, startServer, Harness } = require('./lib/realbw');
const { totp } = require('./lib/totp');
const PINNED_BW = require('../../scripts/bw-cli/package.json').dependencies['@bitwarden/cli'];

const [alice, bob] = FIXTURE.accounts;
const TTL_SEC = 1440 * 60; // the default time-to-live
const CLOCK = 1_900_000_000; // the harness's wall clock during the vault steps
const LOCKED = { kind: 'unauthenticated', message: 'Vault is locked or session expired' };

let server;
let harness;

const cipher = (account, name) => account.ciphers.find((c) => c.name === name);
const itemId = (account, name) => `bitwarden::${account.email}::${config.serverUrl}::${cipher(account, name).id}`;

before(async () => {
  assertOnlyLoopback();
  server = await startServer();
  harness = new Harness(process.env.BRISKO_REALBW_HARNESS);
  await harness.ready();
});

after(async () => {
  if (harness) assert.equal(await harness.close(), 0, Buffer.concat(harness.stderr).toString());
  if (server) await server.close();
});

test('bw_check reads the pinned version', async () => {
  assert.deepEqual(await harness.ok('bw_check'), { version: PINNED_BW });
});

test('API-key sign-in against the build\'s US server leaves the vault locked', async () => {
  const args = { region: ' USA ', clientId: `user.${alice.id}`, clientSecret: alice.clientSecret };
  assert.equal(await harness.ok('bw_login_apikey', args), null);
  assert.equal(server.grants.client_credentials, 1);
  assert.deepEqual(await harness.ok('bw_status'),
    { status: 'locked', user_email: alice.email, server_url: config.serverUrl });
  assert.deepEqual((await harness.invoke('vault_search', { query: 'git' })).err, LOCKED);
});

test('a wrong master password is rejected with the CLI\'s own sentence, without its log lines', async () => {
  const { err } = await harness.invoke('bw_unlock', { password: 'not the master password' });
  assert.deepEqual(err, { kind: 'failed', message: 'bw failed: Cryptography error, The decryption operation failed' });
  assert.deepEqual((await harness.invoke('vault_search', { query: 'git' })).err, LOCKED);
});

test('unlock, then a refresh fills the cache from the server', async () => {
  assert.deepEqual(await harness.ok('bw_unlock', { password: alice.masterPassword }), { expires_in_sec: TTL_SEC });
  await harness.request({ clock: { set_unix: CLOCK } });
  assert.deepEqual(await harness.ok('vault_refresh'),
    { item_count: alice.ciphers.length, stale_data_used: false, sync_warning: null, last_sync_unix: CLOCK });
  assert.deepEqual(await harness.ok('bw_status'),
    { status: 'unlocked', user_email: alice.email, server_url: config.serverUrl });
});

test('search ranks the listed items and shows no secret', async () => {
  const git = await harness.ok('vault_search', { query: 'git' });
  assert.deepEqual(git.map((r) => r.id), [itemId(alice, 'GitLab'), itemId(alice, 'GitHub')]);
  assert.deepEqual(git[1], {
    id: itemId(alice, 'GitHub'), name: 'GitHub', item_type: 'login', urls: ['https://github.com/login'],
    username: 'alice', card_brand: null, card_last4: null, card_exp_month: null, card_exp_year: null,
  });
  assert.deepEqual(await harness.ok('vault_search', { query: 'visa' }), [{
    id: itemId(alice, 'Visa Card'), name: 'Visa Card', item_type: 'card', urls: [], username: null,
    card_brand: 'Visa', card_last4: '1111', card_exp_month: '07', card_exp_year: '2031',
  }]);
  const kinds = await harness.ok('vault_search', { query: 'passport' });
  assert.deepEqual(kinds.map((r) => r.item_type), ['identity']);
  const note = await harness.ok('vault_search', { query: 'recovery' });
  assert.deepEqual(note.map((r) => r.item_type), ['secure_note']);
});

test('copy commands hand out the decrypted fields', async () => {
  const cases = [
    ['vault_copy_password', 'GitHub', { ok: 'gh-pass-Alpha1' }],
    ['vault_copy_card_number', 'Visa Card', { ok: '4111 1111 1111 1111' }],
    ['vault_copy_card_cvv', 'Visa Card', { ok: '123' }],
    ['vault_copy_card_holder', 'Visa Card', { ok: 'Alice Example' }],
    ['vault_copy_url', 'Mail', { ok: 'https://mail.test/' }],
    ['vault_copy_totp', 'GitLab', { ok: cipher(alice, 'GitLab').login.totp }],
    ['vault_copy_password', 'Visa Card', { err: { kind: 'missing_field', message: 'Selected item has no password in cache' } }],
  ];
  for (const [command, name, want] of cases) {
    const { id, ...answer } = await harness.invoke(command, { itemId: itemId(alice, name) });
    assert.deepEqual(answer, want, `${command} ${name}`);
  }
});

test('one-time codes equal those computed from the fixture\'s secrets, in all three stored forms', async () => {
  const names = ['GitHub', 'GitLab', 'Steam', 'Mail'];
  const codes = await harness.ok('vault_totp_codes', { itemIds: names.map((n) => itemId(alice, n)) });
  const want = names.filter((n) => cipher(alice, n).login.totp).map((n) => {
    const t = totp(cipher(alice, n).login.totp, CLOCK);
    return { itemId: itemId(alice, n), code: t.code, periodSec: t.period, expiresInSec: t.expiresIn };
  });
  assert.deepEqual(codes, want);
  assert.deepEqual(codes.map((c) => c.code.length), [6, 8, 5]);
});

test('with the server stopped a refresh answers the local copy and says so', async (t) => {
  await server.close();
  try {
    const reply = await harness.ok('vault_refresh');
    t.diagnostic(reply.sync_warning);
    assert.equal(reply.item_count, alice.ciphers.length);
    assert.equal(reply.stale_data_used, true);
    assert.match(reply.sync_warning, /^bw sync failed \(exit_code=1\) stdout=.* stderr=.*ECONNREFUSED/s);
    const git = await harness.ok('vault_search', { query: 'git' });
    assert.deepEqual(git.map((r) => r.name), ['GitLab', 'GitHub']);
  } finally {
    server = await startServer();
  }
});

test('the session expires on the driven clock and takes the cache along', async () => {
  assert.equal(await harness.ok('vault_get_last_sync'), CLOCK);
  await harness.request({ clock: { advance_ms: TTL_SEC * 1000 } });
  assert.deepEqual((await harness.invoke('vault_copy_password', { itemId: itemId(alice, 'GitHub') })).err, LOCKED);
  assert.equal(await harness.ok('vault_get_last_sync'), null);
  assert.deepEqual((await harness.invoke('vault_totp_codes', { itemIds: [] })).err, LOCKED);
});

test('sign-out tells every page and leaves the CLI signed out', async () => {
  const before = harness.events().length;
  assert.equal(await harness.ok('bw_logout'), null);
  assert.deepEqual(harness.events().slice(before), ['bw-logged-out']);
  assert.deepEqual(await harness.ok('bw_status'), { status: 'unauthenticated', user_email: null, server_url: config.serverUrl });
});

test('e-mail and master-password sign-in opens the second account', async () => {
  const grants = server.grants.password;
  assert.deepEqual(await harness.ok('bw_login', { email: bob.email, password: bob.masterPassword }),
    { expires_in_sec: TTL_SEC });
  assert.equal(server.grants.password, grants + 1);
  const refresh = await harness.ok('vault_refresh');
  assert.equal(refresh.item_count, bob.ciphers.length);
  assert.equal(refresh.stale_data_used, false);
  const bank = await harness.ok('vault_search', { query: 'bank' });
  assert.deepEqual(bank.map((r) => r.id), [itemId(bob, 'Bob Bank')]);
  assert.equal(await harness.ok('vault_copy_password', { itemId: bank[0].id }), 'bank-pass-Echo5');
  assert.deepEqual(await harness.ok('vault_search', { query: 'github' }), []);
});
