'use strict';
// The skorva package: the path of the skorva-pack that npm installed for this machine (one of the
// optional platform packages) and build() and list() over it, for the build scripts of Node and
// Electron projects. list() reads `skorva-pack list --json`; build() lists what it built.
const path = require('path');
const { execFile } = require('child_process');

const version = require('./package.json').version;

const platformPackages = {
  'linux x64': '@skorva/linux-x64',
  'linux arm64': '@skorva/linux-arm64',
  'win32 x64': '@skorva/win32-x64',
};

function binaryPath() {
  const name = platformPackages[`${process.platform} ${process.arch}`];
  if (name === undefined) {
    throw new Error(`skorva-pack is not built for ${process.platform} ${process.arch}`);
  }
  let manifest;
  try {
    manifest = require.resolve(`${name}/package.json`);
  } catch {
    throw new Error(`${name} is not installed (npm leaves it out with --omit=optional)`);
  }
  const program = process.platform === 'win32' ? 'skorva-pack.exe' : 'skorva-pack';
  return path.join(path.dirname(manifest), program);
}

// Runs skorva-pack; a refusal rejects with its one line on standard error as the message and
// its exit status as `status`.
function run(args) {
  return new Promise((resolve, reject) => {
    execFile(binaryPath(), args, { maxBuffer: 1 << 30 }, (error, stdout, stderr) => {
      if (error) {
        const failure = new Error(stderr.trim() || error.message);
        failure.status = typeof error.code === 'number' ? error.code : null;
        failure.stderr = stderr;
        reject(failure);
      } else {
        resolve(stdout);
      }
    });
  });
}

async function list(file) {
  return JSON.parse(await run(['list', '--json', file]));
}

const textOptions = {
  fileVersion: '--file-version',
  productVersion: '--product-version',
  description: '--description',
  copyright: '--copyright',
  template: '--template',
  level: '--level',
  kit: '--kit',
  verify: '--verify',
};

async function build(options) {
  for (const required of ['root', 'child', 'output', 'company', 'product', 'version']) {
    if (typeof options[required] !== 'string') {
      throw new TypeError(`build(): options.${required} must be a string`);
    }
  }
  const args = ['build', '--root', options.root, '--child', options.child, '-o', options.output,
    '--company', options.company, '--product', options.product, '--version', options.version];
  for (const [key, flag] of Object.entries(textOptions)) {
    if (options[key] !== undefined) args.push(flag, String(options[key]));
  }
  for (const icon of options.icons || []) args.push('--icon', icon);
  // As --arg=TEXT, so that a text that starts with a dash is never taken for an option.
  for (const fixed of options.args || []) args.push(`--arg=${fixed}`);
  if (options.windowed) args.push('--windowed');
  await run(args);
  return { output: options.output, ...(await list(options.output)) };
}

module.exports = { build, list, binaryPath, version };
