#!/usr/bin/env node
'use strict';
// The skorva-pack command: runs the binary of the platform package npm installed for this machine
// with this command's arguments and standard streams, and ends as it ended.
const { spawn } = require('child_process');
const { constants } = require('os');
const { binaryPath } = require('../index.js');

let program;
try {
  program = binaryPath();
} catch (error) {
  process.stderr.write(`skorva-pack: ${error.message}\n`);
  process.exit(2);
}
const child = spawn(program, process.argv.slice(2), { stdio: 'inherit' });
// A signal sent to this process alone goes on to the packer, which decides how to end; this
// process then ends as the packer did. (A terminal's Ctrl+C reaches both at once.)
const forwarded = ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGBREAK']
  .filter((name) => name in constants.signals);
for (const name of forwarded) process.on(name, () => child.kill(name));
child.on('error', (error) => {
  process.stderr.write(`skorva-pack: cannot start ${program}: ${error.message}\n`);
  process.exit(2);
});
child.on('exit', (code, signal) => {
  if (signal !== null) {
    for (const name of forwarded) process.removeAllListeners(name);
    process.kill(process.pid, signal);
    return;
  }
  process.exit(code);
});
