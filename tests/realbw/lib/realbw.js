'use strict';
// What the real-CLI tests share: the folders and programs run_realbw.sh hands over, the test
// server started inside this process, a runner for the real `bw`, and a client for
// brisko-harness's JSON Lines. Every test file runs inside the private network namespace that
// run_realbw.sh makes.

const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const readline = require('node:readline');
const { TestServer } = require('../server/server');

const here = path.resolve(__dirname, '..');
const FIXTURE = JSON.parse(fs.readFileSync(path.join(here, 'fixtures', 'vault.json'), 'utf8'));
const BW_LIMIT_MS = 120_000; // one CLI run on a loaded 2-core machine, with room to spare

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: start the tests through run_realbw.sh`);
  return value;
}

const config = {
  bw: required('BRISKO_REALBW_BW'),
  work: required('BRISKO_REALBW_WORK'),
  cert: required('NODE_EXTRA_CA_CERTS'),
  key: required('BRISKO_REALBW_CERT_KEY'),
  serverUrl: required('BRISKO_REALBW_SERVER_URL'),
};

// The real CLI must never see anything but loopback.
function assertOnlyLoopback() {
  const names = fs.readFileSync('/proc/net/dev', 'utf8').split('\n')
    .filter((line) => line.includes(':')).map((line) => line.split(':')[0].trim());
  if (names.length !== 1 || names[0] !== 'lo') {
    throw new Error(`network interfaces ${names.join(', ')}: the real bw runs only in a namespace with loopback alone`);
  }
}

let folderCount = 0;
function freshFolder(name) {
  folderCount += 1;
  const dir = path.join(config.work, `${name}-${process.pid}-${folderCount}`);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

async function startServer(options = {}) {
  const server = new TestServer(FIXTURE, options);
  const url = new URL(config.serverUrl);
  await server.listen({ cert: fs.readFileSync(config.cert), key: fs.readFileSync(config.key),
    host: url.hostname, port: Number(url.port) });
  return server;
}

// The environment a child of the tests starts from: this process's, without the variables that
// would hand a session or a secret to the CLI.
function baseEnv(extra) {
  const env = { ...process.env };
  for (const name of ['BW_SESSION', 'BW_PASSWORD', 'BW_CLIENTID', 'BW_CLIENTSECRET']) delete env[name];
  return { ...env, ...extra };
}

function collect(child, limitMs, what) {
  return new Promise((resolve, reject) => {
    const out = [];
    const err = [];
    child.stdout.on('data', (c) => out.push(c));
    child.stderr.on('data', (c) => err.push(c));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${what} did not end within ${limitMs} ms`));
    }, limitMs);
    child.on('error', (e) => { clearTimeout(timer); reject(e); });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code: signal ? -1 : code, stdout: Buffer.concat(out).toString('utf8'), stderr: Buffer.concat(err).toString('utf8') });
    });
  });
}

// One run of the real CLI with its data in `appdata`.
function runBw(args, { appdata, env = {} } = {}) {
  const child = spawn(config.bw, args, {
    env: baseEnv({ BITWARDENCLI_APPDATA_DIR: appdata, BW_NOINTERACTION: 'true', ...env }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return collect(child, BW_LIMIT_MS, `bw ${args[0]}`);
}

// A Brisko program (brisko-harness or the desktop test build) that speaks JSON Lines on its
// standard streams, with private HOME and XDG folders, the real CLI as BRISKO_BW_PATH and the
// CLI's data in a private folder.
class LineChild {
  constructor(program, { env = {} } = {}) {
    const root = freshFolder('program');
    for (const sub of ['home', 'config', 'data', 'cache', 'runtime', 'tmp', 'appdata']) {
      fs.mkdirSync(path.join(root, sub), { mode: 0o700 });
    }
    this.root = root;
    this.lines = [];
    this.waiters = [];
    this.nextId = 1;
    const childEnv = baseEnv({
      HOME: path.join(root, 'home'), XDG_CONFIG_HOME: path.join(root, 'config'),
      XDG_DATA_HOME: path.join(root, 'data'), XDG_CACHE_HOME: path.join(root, 'cache'),
      XDG_RUNTIME_DIR: path.join(root, 'runtime'), TMPDIR: path.join(root, 'tmp'),
      BITWARDENCLI_APPDATA_DIR: path.join(root, 'appdata'), BRISKO_BW_PATH: config.bw, ...env,
    });
    for (const flag of ['BRISKO_DEBUG', 'BRISKO_PRO_FEATURES', 'BRISKO_EXPERIMENTAL', 'BRISKO_SESSION_TTL_MIN']) {
      if (!(flag in env)) delete childEnv[flag];
    }
    this.child = spawn(program, [], { env: childEnv, stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = [];
    this.child.stderr.on('data', (c) => this.stderr.push(c));
    // 'exit', not 'close': helper processes of the program (WebKit's) may hold its output open.
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve(signal ? -1 : code)));
    readline.createInterface({ input: this.child.stdout }).on('line', (text) => this.onLine(JSON.parse(text)));
  }

  onLine(line) {
    this.lines.push(line);
    this.waiters = this.waiters.filter((w) => !w(line));
  }

  // Resolves with the first line from now on for which `match` is true.
  waitLine(match, limitMs = 60_000, what = 'a matching line') {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} within ${limitMs} ms`)), limitMs);
      this.waiters.push((line) => {
        if (!match(line)) return false;
        clearTimeout(timer);
        resolve(line);
        return true;
      });
    });
  }

  // Sends a request carrying the next id under `key` and resolves with the line answering it.
  exchange(key, body, answers, limitMs) {
    const id = this.nextId;
    this.nextId += 1;
    const answer = this.waitLine((l) => answers(l, id), limitMs, `answer to ${JSON.stringify(body)}`);
    this.child.stdin.write(`${JSON.stringify({ [key]: id, ...body })}\n`);
    return answer;
  }

  // Closes its input (or sends `signal`) and waits for the end, killing it when it does not end in time.
  async close({ signal, limitMs = 30_000 } = {}) {
    if (signal) this.child.kill(signal);
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), limitMs);
    const code = await this.exited;
    clearTimeout(timer);
    return code;
  }
}

// brisko-harness (the protocol is in the harness's own documentation).
class Harness extends LineChild {
  async ready() {
    if (!this.lines.some((l) => l.ready === true)) await this.waitLine((l) => l.ready === true);
  }

  request(body, limitMs = 3 * BW_LIMIT_MS) {
    return this.exchange('id', body, (line, id) => line.id === id, limitMs);
  }

  invoke(command, args = {}, window = 'main') {
    return this.request({ invoke: command, args, window });
  }

  // The reply of a command that must succeed.
  async ok(command, args = {}) {
    const answer = await this.invoke(command, args);
    if (!('ok' in answer)) throw new Error(`${command} rejected: ${JSON.stringify(answer.err)}`);
    return answer.ok;
  }

  events() {
    return this.lines.filter((l) => l.event !== undefined).map((l) => l.event);
  }
}

module.exports = { FIXTURE, config, assertOnlyLoopback, freshFolder, startServer, runBw, LineChild, Harness };
