'use strict';
// One-time codes computed from the fixture's stored texts, independently of Brisko's own code:
// RFC 6238 over RFC 4226 with Node's HMAC, and the Steam Guard alphabet.

const crypto = require('node:crypto');

const STEAM_ALPHABET = '23456789BCDFGHJKMNPQRTVWXY';

function base32(text) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const ch of text.replace(/\s|=/g, '').toUpperCase()) {
    const v = alphabet.indexOf(ch);
    if (v < 0) throw new Error(`not base32: ${text}`);
    bits += v.toString(2).padStart(5, '0');
  }
  const bytes = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) bytes.push(parseInt(bits.slice(i, i + 8), 2));
  return Buffer.from(bytes);
}

// The form of a stored text: { key, algorithm, digits, period, steam }.
function params(stored) {
  const text = stored.trim();
  if (/^steam:\/\//i.test(text)) {
    return { key: base32(text.slice('steam://'.length)), algorithm: 'sha1', digits: 5, period: 30, steam: true };
  }
  if (/^otpauth:\/\//i.test(text)) {
    const url = new URL(text);
    const q = url.searchParams;
    const algorithm = (q.get('algorithm') || 'SHA1').toLowerCase();
    const steam = algorithm === 'steam';
    return {
      key: base32(q.get('secret')),
      algorithm: steam ? 'sha1' : algorithm,
      digits: Number(q.get('digits') || (steam ? 5 : 6)),
      period: Number(q.get('period') || 30),
      steam,
    };
  }
  return { key: base32(text), algorithm: 'sha1', digits: 6, period: 30, steam: false };
}

// { code, period, expiresIn } at `unixSeconds`.
function totp(stored, unixSeconds) {
  const p = params(stored);
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(unixSeconds / p.period)));
  const mac = crypto.createHmac(p.algorithm, p.key).update(counter).digest();
  let value = mac.readUInt32BE(mac[mac.length - 1] & 0x0f) & 0x7fffffff;
  let code = '';
  if (p.steam) {
    for (let i = 0; i < p.digits; i += 1) {
      code += STEAM_ALPHABET[value % 26];
      value = Math.floor(value / 26);
    }
  } else {
    code = String(value % 10 ** p.digits).padStart(p.digits, '0');
  }
  return { code, period: p.period, expiresIn: p.period - (unixSeconds % p.period) };
}

module.exports = { totp };
