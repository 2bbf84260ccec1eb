'use strict';
// The client-side crypto of a Bitwarden account, as the CLI computes it: the master key from the
// master password, the hash the CLI sends at sign-in, the stretched key that wraps the user key,
// and the "2.<iv>|<ciphertext>|<mac>" strings (AES-256-CBC with HMAC-SHA256) every stored field is.
// Node's standard library only.

const crypto = require('node:crypto');

const KDF_PBKDF2 = 0;

function masterKey(password, email, iterations) {
  return crypto.pbkdf2Sync(Buffer.from(password, 'utf8'), Buffer.from(email.trim().toLowerCase(), 'utf8'),
    iterations, 32, 'sha256');
}

// What the CLI sends as the password of a password grant.
function masterPasswordHash(key, password) {
  return crypto.pbkdf2Sync(key, Buffer.from(password, 'utf8'), 1, 32, 'sha256').toString('base64');
}

// HKDF-Expand (RFC 5869) with the master key as the pseudo-random key: one block is enough for 32 bytes.
function hkdfExpand32(prk, info) {
  return crypto.createHmac('sha256', prk).update(Buffer.concat([Buffer.from(info, 'utf8'), Buffer.from([1])])).digest();
}

// A 64-byte symmetric key: 32 bytes for AES, 32 for the HMAC.
function stretchMasterKey(key) {
  return Buffer.concat([hkdfExpand32(key, 'enc'), hkdfExpand32(key, 'mac')]);
}

function encrypt(plain, key64, iv = crypto.randomBytes(16)) {
  const data = Buffer.isBuffer(plain) ? plain : Buffer.from(String(plain), 'utf8');
  const cipher = crypto.createCipheriv('aes-256-cbc', key64.subarray(0, 32), iv);
  const ct = Buffer.concat([cipher.update(data), cipher.final()]);
  const mac = crypto.createHmac('sha256', key64.subarray(32, 64)).update(Buffer.concat([iv, ct])).digest();
  return `2.${iv.toString('base64')}|${ct.toString('base64')}|${mac.toString('base64')}`;
}

// Everything the server hands out for one account, made once per server start: a fresh user key
// and RSA key pair, wrapped as the CLI expects.
function accountKeys(account) {
  const mk = masterKey(account.masterPassword, account.email, account.kdfIterations);
  const userKey = crypto.randomBytes(64);
  const { privateKey, publicKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  return {
    passwordHash: masterPasswordHash(mk, account.masterPassword),
    userKey,
    encUserKey: encrypt(userKey, stretchMasterKey(mk)),
    encPrivateKey: encrypt(privateKey.export({ type: 'pkcs8', format: 'der' }), userKey),
    publicKey: publicKey.export({ type: 'spki', format: 'der' }).toString('base64'),
  };
}

module.exports = { KDF_PBKDF2, encrypt, accountKeys };
