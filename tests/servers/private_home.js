// Preloaded (node --require) into every server test before its first line:
// the per-user places move into a temporary folder of the run, so the
// servers and the programs they start never write into the home of whoever
// runs the suite. HOME is that folder, TOVIK_HISTORY names a file inside
// it, and USERPROFILE, which the tool reads before HOME, is unset. The test
// files run in processes of their own that inherit this environment.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-test-home-'));
process.env.HOME = home;
process.env.TOVIK_HISTORY = path.join(home, 'repl_history.txt');
delete process.env.USERPROFILE;
process.env.TOVIK_TEST_PRIVATE_HOME = home;

const owner = process.pid;
process.on('exit', () => {
  if (process.pid === owner) fs.rmSync(home, { recursive: true, force: true });
});
