'use strict';
// A Bitwarden-compatible server for tests only: just what the Bitwarden CLI asks of a server to
// sign in (API key, e-mail and master password, refresh), unlock, sync and list a known vault.
// HTTPS on loopback; the vault comes from a JSON fixture and is encrypted afresh at every start.
//
// As a program, for a look by hand: node server.js --fixture F --cert C --key K [--port P]
// [--host H] [--verbose]. It prints one line {"listening":URL} once it accepts connections and
// stops on SIGTERM or SIGINT. The tests start it inside their own process (lib/realbw.js).

const fs = require('node:fs');
const https = require('node:https');
const crypto = require('node:crypto');
const bwCrypto = require('./bw_crypto');

const REVISION_DATE = Date.UTC(2026, 0, 2, 3, 4, 5);
const ISO_DATE = new Date(REVISION_DATE).toISOString();
const TOKEN_LIFETIME_SEC = 3600;


function b64url(value) {
  return Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url');
}

function encOrNull(value, key) {
  return value === undefined || value === null ? null : bwCrypto.encrypt(value, key);
}

function encFields(obj, key) {
  const out = {};
  for (const [name, value] of Object.entries(obj || {})) out[name] = encOrNull(value, key);
  return out;
}

function cipherResponse(c, key) {
  const base = {
    id: c.id,
    organizationId: null,
    folderId: null,
    type: c.type,
    name: bwCrypto.encrypt(c.name, key),
    notes: encOrNull(c.notes, key),
    login: null,
    card: null,
    identity: null,
    secureNote: null,
    sshKey: null,
    fields: null,
    passwordHistory: null,
    attachments: null,
    organizationUseTotp: false,
    favorite: false,
    edit: true,
    viewPassword: true,
    permissions: { delete: true, restore: true },
    collectionIds: [],
    revisionDate: ISO_DATE,
    creationDate: ISO_DATE,
    deletedDate: null,
    archivedDate: null,
    reprompt: 0,
    key: null,
    object: 'cipherDetails',
  };
  if (c.type === 1) {
    const l = c.login || {};
    base.login = {
      username: encOrNull(l.username, key),
      password: encOrNull(l.password, key),
      totp: encOrNull(l.totp, key),
      passwordRevisionDate: null,
      autofillOnPageLoad: null,
      fido2Credentials: null,
      uris: (l.uris || []).map((uri) => ({ uri: bwCrypto.encrypt(uri, key), uriChecksum: null, match: null })),
    };
  } else if (c.type === 2) {
    base.secureNote = { type: 0 };
  } else if (c.type === 3) {
    base.card = encFields(c.card, key);
  } else if (c.type === 4) {
    base.identity = encFields(c.identity, key);
  }
  return base;
}

class TestServer {
  constructor(fixture, { log = () => {} } = {}) {
    this.log = log;
    this.accounts = fixture.accounts.map((a) => ({ ...a, keys: bwCrypto.accountKeys(a) }));
    this.refreshTokens = new Map(); // refresh token -> account
    this.accessTokens = new Map(); // access token -> account
    this.grants = { password: 0, client_credentials: 0, refresh_token: 0 }; // tokens issued, by grant
    this.server = null;
  }

  account(predicate) {
    return this.accounts.find(predicate);
  }

  kdfFields(a) {
    return { Kdf: bwCrypto.KDF_PBKDF2, KdfIterations: a.kdfIterations, KdfMemory: null, KdfParallelism: null };
  }

  tokenResponse(a) {
    const now = Math.floor(Date.now() / 1000);
    const payload = {
      nbf: now - 5, exp: now + TOKEN_LIFETIME_SEC, iss: 'https://127.0.0.1/identity', sub: a.id,
      email: a.email, email_verified: true, name: a.name, premium: true, amr: ['Application'],
      client_id: 'cli', sstamp: 'stamp-' + a.id, device: 'device', scope: ['api', 'offline_access'],
    };
    const access = `${b64url({ alg: 'none', typ: 'JWT' })}.${b64url(payload)}.${b64url('unsigned')}`;
    const refresh = crypto.randomBytes(32).toString('base64url');
    this.accessTokens.set(access, a);
    this.refreshTokens.set(refresh, a);
    const k = a.keys;
    const kdf = { KdfType: bwCrypto.KDF_PBKDF2, Iterations: a.kdfIterations, Memory: null, Parallelism: null };
    return {
      access_token: access,
      expires_in: TOKEN_LIFETIME_SEC,
      token_type: 'Bearer',
      refresh_token: refresh,
      scope: 'api offline_access',
      Key: k.encUserKey,
      PrivateKey: k.encPrivateKey,
      AccountKeys: this.accountKeysResponse(a),
      ...this.kdfFields(a),
      ResetMasterPassword: false,
      ForcePasswordReset: false,
      ApiUseKeyConnector: false,
      MasterPasswordPolicy: null,
      UserDecryptionOptions: {
        HasMasterPassword: true,
        MasterPasswordUnlock: { Kdf: kdf, MasterKeyEncryptedUserKey: k.encUserKey, Salt: a.email.toLowerCase() },
        Object: 'userDecryptionOptions',
      },
    };
  }

  accountKeysResponse(a) {
    return {
      publicKeyEncryptionKeyPair: { wrappedPrivateKey: a.keys.encPrivateKey, publicKey: a.keys.publicKey, signedPublicKey: null },
      signatureKeyPair: null,
      securityState: null,
      object: 'privateKeys',
    };
  }

  profile(a) {
    return {
      id: a.id, name: a.name, email: a.email, emailVerified: true, premium: true,
      premiumFromOrganization: false, culture: 'en-US', twoFactorEnabled: false,
      key: a.keys.encUserKey, privateKey: a.keys.encPrivateKey, accountKeys: this.accountKeysResponse(a),
      securityStamp: 'stamp-' + a.id, forcePasswordReset: false, usesKeyConnector: false,
      avatarColor: null, creationDate: ISO_DATE, verifyDevices: false,
      organizations: [], providers: [], providerOrganizations: [], object: 'profile',
    };
  }

  sync(a) {
    return {
      profile: this.profile(a),
      folders: [], collections: [], policies: [], sends: [], domains: null,
      ciphers: a.ciphers.map((c) => cipherResponse(c, a.keys.userKey)),
      userDecryption: {
        masterPasswordUnlock: {
          kdf: { kdfType: bwCrypto.KDF_PBKDF2, iterations: a.kdfIterations, memory: null, parallelism: null },
          masterKeyEncryptedUserKey: a.keys.encUserKey, salt: a.email.toLowerCase(),
        },
      },
      object: 'sync',
    };
  }

  grant(form) {
    const type = form.get('grant_type');
    let a;
    if (type === 'password') {
      const email = (form.get('username') || '').trim().toLowerCase();
      a = this.account((x) => x.email.toLowerCase() === email);
      if (!a || form.get('password') !== a.keys.passwordHash) {
        return [400, { error: 'invalid_grant', error_description: 'invalid_username_or_password',
          ErrorModel: { Message: 'Username or password is incorrect. Try again.', Object: 'error' } }];
      }
    } else if (type === 'client_credentials') {
      a = this.account((x) => `user.${x.id}` === form.get('client_id') && x.clientSecret === form.get('client_secret'));
      if (!a) return [400, { error: 'invalid_client' }];
    } else if (type === 'refresh_token') {
      a = this.refreshTokens.get(form.get('refresh_token'));
      if (!a) return [400, { error: 'invalid_grant' }];
    } else {
      return [400, { error: 'unsupported_grant_type' }];
    }
    this.grants[type] += 1;
    return [200, this.tokenResponse(a)];
  }

  config() {
    const base = this.url();
    return {
      version: '2026.9.0', gitHash: 'test', server: null,
      environment: { cloudRegion: null, vault: base, api: `${base}/api`, identity: `${base}/identity`,
        notifications: `${base}/notifications`, sso: '' },
      featureStates: {}, push: { pushTechnology: 0, vapidPublicKey: null }, settings: { disableUserRegistration: true },
      object: 'config',
    };
  }

  bearer(req) {
    const m = /^Bearer (.+)$/.exec(req.headers.authorization || '');
    return m ? this.accessTokens.get(m[1]) : undefined;
  }

  route(method, path, req, body) {
    if (method === 'GET' && path === '/api/config') return [200, this.config()];
    if (method === 'POST' && (path === '/identity/accounts/prelogin/password' || path === '/identity/accounts/prelogin')) {
      const email = String(JSON.parse(body || '{}').email || '').trim().toLowerCase();
      const a = this.account((x) => x.email.toLowerCase() === email) || { kdfIterations: 600000, email };
      return [200, { kdf: 0, kdfIterations: a.kdfIterations, kdfMemory: null, kdfParallelism: null,
        kdfSettings: { kdfType: 0, iterations: a.kdfIterations, memory: null, parallelism: null }, salt: email }];
    }
    if (method === 'POST' && path === '/identity/connect/token') return this.grant(new URLSearchParams(body));
    if (path.startsWith('/api/')) {
      const a = this.bearer(req);
      if (!a) return [401, { message: 'Unauthorized' }];
      if (method === 'GET' && path === '/api/sync') return [200, this.sync(a)];
      if (method === 'GET' && path === '/api/accounts/revision-date') return [200, REVISION_DATE];
      if (method === 'GET' && path === '/api/accounts/profile') return [200, this.profile(a)];
      if (method === 'POST' && path === '/api/accounts/verify-password') return [200, null];
      if (method === 'POST' && path === '/api/accounts/key-management/user-key-id') return [200, null];
    }
    return [404, { message: 'Not found' }];
  }

  handle(req, res) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      const path = new URL(req.url, 'https://x').pathname;
      let status;
      let reply;
      try {
        [status, reply] = this.route(req.method, path, req, body);
      } catch (e) {
        [status, reply] = [500, { message: String(e && e.message) }];
      }
      this.log(`${req.method} ${path} -> ${status}`);
      const text = reply === null ? '' : JSON.stringify(reply);
      res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(text) });
      res.end(text);
    });
  }

  // Starts listening; resolves with the server's URL.
  listen({ cert, key, host = '127.0.0.1', port = 0 }) {
    this.server = https.createServer({ cert, key }, (req, res) => this.handle(req, res));
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, () => {
        this.address = this.server.address();
        resolve(this.url());
      });
    });
  }

  url() {
    return `https://${this.address.address}:${this.address.port}`;
  }

  // Stops accepting connections and drops the open ones, so the next request of the CLI is refused.
  close() {
    if (!this.server) return Promise.resolve();
    const s = this.server;
    this.server = null;
    return new Promise((resolve) => {
      s.close(() => resolve());
      s.closeAllConnections();
    });
  }
}

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 1) {
    const m = /^--(.+)$/.exec(argv[i]);
    if (!m) throw new Error(`unexpected argument ${argv[i]}`);
    if (m[1] === 'verbose') out.verbose = true;
    else out[m[1]] = argv[(i += 1)];
  }
  return out;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const fixture = JSON.parse(fs.readFileSync(args.fixture, 'utf8'));
  const server = new TestServer(fixture, {
    log: args.verbose ? (line) => process.stderr.write(`server: ${line}\n`) : () => {},
  });
  const url = await server.listen({
    cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key),
    host: args.host || '127.0.0.1', port: Number(args.port || 0),
  });
  process.stdout.write(`${JSON.stringify({ listening: url })}\n`);
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (require.main === module) {
  main().catch((e) => {
    process.stderr.write(`server: ${e.stack || e}\n`);
    process.exit(1);
  });
}

module.exports = { TestServer, REVISION_DATE };
