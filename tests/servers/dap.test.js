// Drives `tovik-tl dap` with the debug adapter test client editors' adapters
// are tested with, as an editor would: launch with a breakpoint, look at the
// stack, scopes and variables, evaluate, step in and out, run to the end;
// watches and hovers evaluated at each stop, which change nothing;
// a script that fails; a script's writes to the adapter's own standard
// streams, refused; a script ended by terminate while it runs; a look at a
// stop that runs out of memory under `ulimit -v`, refused while the script
// goes on.
'use strict';

const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');
const { asciiJson, assertSentAscii } = require('./ascii_json.js');

const TOVIK_TL = process.env.TOVIK_TL;

let dir;
const scripts = {};

before(() => {
  dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-dap-')));
  const write = (name, lines) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, lines.join('\n') + '\n');
    return file;
  };
  scripts.square = write('平方.tvk', [
    '函数 平方(数)：',             // 1
    '    令 结果 = 数 * 数',       // 2
    '    返回 结果',               // 3
    '',                            // 4
    '令 底 = 7',                   // 5
    '令 值 = 平方(底)',            // 6
    '打印("平方是", 值)',          // 7
    '打印("完")',                  // 8
  ]);
  scripts.failing = write('出错.tvk', [
    '令 甲 = 1',
    '打印("前")',
    '令 乙 = 甲 / 0',
    '打印("后")',
  ]);
  scripts.emoji = write('表情😀.tvk', [
    '令 笑 = "😀"',
    '打印(笑, 长度(笑), "𠮟")',
  ]);
  scripts.cart = write('购物车.tvk', [
    '购物车 = [{"名": "笔", "价": 3}, {"名": "本", "价": 5}]',  // 1
    '总 = 0',                                                 // 2
    '遍历 项 在 购物车：',                                     // 3
    '    总 += 项["价"]',                                      // 4
    '打印("总价", 总)',                                        // 5
  ]);
  scripts.newName = write('新名.tvk', [
    '新名 = "模块的"',          // 1
    '函数 看()：',              // 2
    '    令 甲 = 1',            // 3
    '    打印(新名, 甲)',       // 4
    '看()',                     // 5
  ]);
  scripts.endless = write('不停.tvk', [
    '令 次数 = 0',
    '打印("开始")',
    '当 真：',
    '    次数 = 次数 + 1',
  ]);
  // The appenders, the whole-file writer and 打开 in both writing modes, at
  // both standard streams: the adapter's own output carries the protocol,
  // so each is refused, and the refusal is the script's to catch.
  const writes = [
    '文件.追加文本(路径, "追加\\n")',
    '表格.追加(路径, ["表"])',
    '文件.写文本(路径, "整个\\n")',
    '令 句柄 = 打开(路径, "追加")',
    '令 句柄 = 打开(路径, "写")',
  ];
  // The adapter with its standard output and error on pipes of their own.
  scripts.pipedAdapter = write('piped-adapter.sh', ['{ "$TOVIK_TL" dap 2>&1 >&3 | cat >&2; } 3>&1 | cat']);
  // The adapter under an address-space limit that a run of `pairs` fits in.
  scripts.limitedAdapter = write('limited-adapter.sh', ['ulimit -v 80000 && exec "$TOVIK_TL" dap']);
  scripts.pairs = write('对.tvk', [
    '对 = []',                                    // 1
    '遍历 i 在 范围(200000)：',                    // 2
    '    对.追加([文本(i), i % 4])',               // 3
    '零 = 长度([p 遍历 p 在 对 如果 p[1] == 0])',  // 4
    '打印(长度(对), 零)',                          // 5
  ]);
  scripts.streams = write('写流.tvk', [
    '导入 文件',
    '导入 表格',
    '打印("前")',
    '遍历 路径 在 ["/dev/stdout", "/dev/stderr"]：',
    ...writes.flatMap((w) => ['    尝试：', `        ${w}`, '    捕获 文件错误 为 错：', '        打印(错)']),
    '打印("后")',
  ]);
});

after(() => fs.rmSync(dir, { recursive: true, force: true }));

// Every client a test started goes, even when the test failed half way.
const clients = new Set();
afterEach(async () => {
  for (const dc of clients) await dc.stop();
  clients.clear();
});

// A client that writes every message as .NET's JSON writer does by default:
// each character beyond ASCII escaped, one beyond U+FFFF as its surrogate
// pair in upper-case digits ("\uD83D\uDE00"). `sent` keeps the bytes of
// each message as written.
class EscapingDebugClient extends DebugClient {
  sent = [];

  connect(readable, writable) {
    const sent = this.sent;
    super.connect(readable, {
      write(frame) {
        const body = Buffer.from(asciiJson(JSON.parse(frame.slice(frame.indexOf('\r\n\r\n') + 4)), true));
        const bytes = Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
        sent.push(bytes);
        return writable.write(bytes);
      },
    });
  }
}

// With `piped`, the adapter's standard output and error are pipes (a shell
// between), as some editors start adapters; else node's sockets. With
// `escaping`, the client escapes what it writes.
async function startClient(piped = false, escaping = false, adapter = scripts.pipedAdapter) {
  assert.ok(TOVIK_TL, 'TOVIK_TL names the executable');
  const dc = piped ? new DebugClient('/bin/sh', adapter, 'tovik', {}, true)
    : escaping ? new EscapingDebugClient(TOVIK_TL, 'dap', 'tovik', {}, true)
    : new DebugClient(TOVIK_TL, 'dap', 'tovik', {}, true);
  // The client's waits fail after this long; a loaded machine must not
  // turn a slow answer into a failure.
  dc.defaultTimeout = 120000;
  clients.add(dc);
  await dc.start();
  return dc;
}

// Collects every output event from now on, by category.
function collectOutput(dc) {
  const seen = { stdout: '', stderr: '', console: '' };
  dc.on('output', (event) => { seen[event.body.category] += event.body.output; });
  return seen;
}

async function stoppedAt(dc, reason, line) {
  const event = await dc.waitForEvent('stopped');
  assert.equal(event.body.reason, reason);
  const trace = await dc.stackTraceRequest({ threadId: event.body.threadId });
  assert.equal(trace.body.stackFrames[0].line, line);
  return trace.body;
}

async function variables(dc, frameId) {
  const scopes = await dc.scopesRequest({ frameId });
  assert.deepEqual(scopes.body.scopes, [{ name: '变量', variablesReference: 1000 + frameId, expensive: false }]);
  const answer = await dc.variablesRequest({ variablesReference: 1000 + frameId });
  return Object.fromEntries(answer.body.variables.map((v) => [v.name, `${v.value}: ${v.type}`]));
}

test('breakpoint, stack, variables, evaluate, step in and out, run to the end', async () => {
  const dc = await startClient();
  const output = collectOutput(dc);
  const exited = dc.waitForEvent('exited');
  const terminated = dc.waitForEvent('terminated');

  await dc.hitBreakpoint({ program: scripts.square }, { path: scripts.square, line: 6 });

  let stack = (await dc.stackTraceRequest({ threadId: 1 })).body;
  assert.deepEqual(stack, {
    stackFrames: [{ id: 1, name: '模块顶层', line: 6, column: 1, source: { name: '平方.tvk', path: scripts.square } }],
    totalFrames: 1,
  });
  const globals = await variables(dc, 1);
  assert.equal(globals['底'], '7: 整数');
  assert.ok('平方' in globals);
  assert.ok(!('打印' in globals), 'builtins are not listed');
  const evaluated = await dc.evaluateRequest({ expression: ' 底 * 3 ', frameId: 1 });
  assert.deepEqual(evaluated.body, { result: '21', type: '整数', variablesReference: 0 });

  const threads = await dc.threadsRequest();
  assert.deepEqual(threads.body.threads, [{ id: 1, name: '主线程' }]);

  // Into the call: two frames, the function's locals in the innermost.
  let stopped = stoppedAt(dc, 'step', 2);
  await dc.stepInRequest({ threadId: 1 });
  stack = await stopped;
  assert.deepEqual(stack.stackFrames.map((f) => [f.id, f.name, f.line]), [[1, '函数「平方」', 2], [2, '模块顶层', 6]]);
  assert.deepEqual(await variables(dc, 1), { '数': '7: 整数' });
  assert.equal((await variables(dc, 2))['底'], '7: 整数');
  assert.equal((await dc.evaluateRequest({ expression: '数 + 1', frameId: 1 })).body.result, '8');
  await assert.rejects(dc.evaluateRequest({ expression: '没有这个名字', frameId: 1 }));

  // Out of it: the first statement after the call has returned.
  stopped = stoppedAt(dc, 'step', 7);
  await dc.stepOutRequest({ threadId: 1 });
  await stopped;
  assert.equal((await variables(dc, 1))['值'], '49: 整数');

  const source = await dc.sourceRequest({ source: { path: scripts.square }, sourceReference: 0 });
  assert.equal(source.body.content.split('\n')[5], '令 值 = 平方(底)');

  await dc.continueRequest({ threadId: 1 });
  assert.deepEqual((await exited).body, { exitCode: 0 });
  await terminated;
  assert.equal(output.stdout, '平方是 49\n完\n');
  assert.match(output.console, /程序正常结束，本次共暂停 3 次/);
});

// An editor evaluates its watches and hovers by itself at every stop: they
// answer, and the program computes what it computes without them.
test('watches and hovers at every stop leave the program as it was', async () => {
  const cases = [
    { script: scripts.cart, line: 4, watch: '[项["价"] 遍历 项 在 购物车]', result: '[3, 5]', stops: 2, stdout: '总价 8\n' },
    { script: scripts.newName, line: 4, watch: '[新名 遍历 新名 在 范围(3)]', result: '[0, 1, 2]', stops: 1, stdout: '模块的 1\n' },
  ];
  for (const c of cases) {
    const dc = await startClient();
    const output = collectOutput(dc);
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await dc.hitBreakpoint({ program: c.script }, { path: c.script, line: c.line });
    for (let stop = 1; stop <= c.stops; stop += 1) {
      for (const context of ['watch', 'hover', 'repl', 'clipboard']) {
        const evaluated = await dc.evaluateRequest({ expression: c.watch, frameId: 1, context });
        assert.equal(evaluated.body.result, c.result, context);
      }
      // The running call's variables: no name of the watch among them.
      if (c.script === scripts.newName) assert.deepEqual(Object.keys(await variables(dc, 1)), ['甲']);
      const next = stop < c.stops ? stoppedAt(dc, 'breakpoint', c.line) : null;
      await dc.continueRequest({ threadId: 1 });
      await next;
    }
    assert.deepEqual((await exited).body, { exitCode: 0 });
    await terminated;
    assert.equal(output.stdout, c.stdout);
  }
});

// The sanitizer needs far more address space than the limit, so a
// sanitized build leaves this out.
test('a look at a stop that runs out of memory is refused and the script goes on',
  { skip: process.env.TOVIK_SANITIZED === '1' }, async () => {
    const dc = await startClient(true, false, scripts.limitedAdapter);
    const output = collectOutput(dc);
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await dc.hitBreakpoint({ program: scripts.pairs }, { path: scripts.pairs, line: 5 });
    const shortOfMemory = /内存不够用了/;
    // The list of pairs is shown where the limit leaves room for its text.
    const shownOrRefused = async (request, shown) => {
      try {
        shown((await request).body);
      } catch (error) {
        assert.match(error.message, shortOfMemory);
      }
    };
    await shownOrRefused(dc.variablesRequest({ variablesReference: 1001 }),
      (body) => assert.match(body.variables.find((v) => v.name === '对').value, /^\[\['0', 0\], \['1', 1\]/));
    await shownOrRefused(dc.evaluateRequest({ expression: '对', frameId: 1, context: 'hover' }),
      (body) => assert.match(body.result, /^\[\['0', 0\]/));
    // 300 shares of one text of a million characters: 300 MB to show.
    for (const context of ['watch', 'hover', 'repl', 'clipboard']) {
      await assert.rejects(dc.evaluateRequest({ expression: '[对[0][0] * 1000000] * 300', frameId: 1, context }),
        shortOfMemory, context);
    }
    assert.equal((await dc.evaluateRequest({ expression: '1+1', frameId: 1 })).body.result, '2');
    await dc.continueRequest({ threadId: 1 });
    assert.deepEqual((await exited).body, { exitCode: 0 });
    await terminated;
    assert.equal(output.stdout, '200000 50000\n');
  });

test('breakpoints for another file are refused and do not stop the script', async () => {
  const dc = await startClient();
  const output = collectOutput(dc);
  const terminated = dc.waitForEvent('terminated');
  await dc.launch({ program: scripts.square });
  const own = await dc.setBreakpointsRequest({ source: { path: scripts.square }, breakpoints: [{ line: 4 }, { line: 7 }] });
  assert.deepEqual(own.body.breakpoints.map((b) => [b.line, b.verified]), [[4, false], [7, true]]);
  const other = await dc.setBreakpointsRequest({ source: { path: scripts.failing }, breakpoints: [{ line: 6 }] });
  assert.equal(other.body.breakpoints.length, 1);
  assert.equal(other.body.breakpoints[0].verified, false);
  assert.match(other.body.breakpoints[0].message, /不是正在调试的脚本/);

  const stopped = stoppedAt(dc, 'breakpoint', 7);
  await dc.configurationDoneRequest();
  await stopped;  // the other file's line 6 did not stop the script
  await dc.continueRequest({ threadId: 1 });
  await terminated;
  assert.equal(output.stdout, '平方是 49\n完\n');
});

test('an uncaught error: its output, exit code 1 and terminated', async () => {
  const dc = await startClient();
  const output = collectOutput(dc);
  const exited = dc.waitForEvent('exited');
  const terminated = dc.waitForEvent('terminated');
  await Promise.all([dc.configurationSequence(), dc.launch({ program: scripts.failing })]);
  assert.deepEqual((await exited).body, { exitCode: 1 });
  await terminated;
  assert.equal(output.stdout, '前\n');
  assert.match(output.stderr, /^第 3 行：.*除/);
  assert.match(output.console, /程序在第 3 行出错了/);
});

for (const piped of [false, true]) {
  const title = 'writes to the standard streams are refused and the protocol stays whole'
    + (piped ? ', through pipes' : '');
  test(title, async () => {
    const dc = await startClient(piped);
    const output = collectOutput(dc);
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await Promise.all([dc.configurationSequence(), dc.launch({ program: scripts.streams })]);
    assert.deepEqual((await exited).body, { exitCode: 0 });
    await terminated;
    const lines = output.stdout.split('\n');
    assert.equal(lines.shift(), '前');
    assert.deepEqual(lines.splice(-2), ['后', '']);
    assert.equal(lines.length, 10);
    lines.forEach((line, i) => {
      const stream = i < 5 ? '/dev/stdout' : '/dev/stderr';
      assert.match(line, /^错误 E2007：文件错误（/);
      assert.ok(line.includes(`「${stream}」`) || line.includes(`（${stream}）`), line);
      assert.match(line, /调试器的协议消息.*请用「打印」/);
    });
    assert.equal(output.stderr, '');
  });
}

test('terminate while the script runs ends the run', async () => {
  const dc = await startClient();
  const started = dc.assertOutput('stdout', '开始\n');
  const exited = dc.waitForEvent('exited');
  const terminated = dc.waitForEvent('terminated');
  let stops = 0;
  dc.on('stopped', () => { stops += 1; });
  await Promise.all([dc.configurationSequence(), dc.launch({ program: scripts.endless })]);
  await started;  // the loop is running now
  await dc.terminateRequest();
  // Ended before its end: 128 plus SIGTERM's number, as the run the
  // client's own stop() ends (disconnect, then SIGTERM) reports; never 0.
  assert.deepEqual((await exited).body, { exitCode: 143 });
  await terminated;
  assert.equal(stops, 0, 'the run ended without pausing');
});

test('a client that escapes every character beyond ASCII is answered and its program runs', async () => {
  const dc = await startClient(false, true);
  const output = collectOutput(dc);
  const exited = dc.waitForEvent('exited');
  const terminated = dc.waitForEvent('terminated');
  const configured = dc.waitForEvent('initialized').then(() => dc.configurationDoneRequest());
  const initialized = await dc.initializeRequest({
    adapterID: 'tovik', clientID: 'editor', clientName: '编辑器 \uD83D\uDE00', linesStartAt1: true,
    columnsStartAt1: true, pathFormat: 'path',
  });
  assert.equal(initialized.success, true);
  assert.equal(initialized.body.supportsConfigurationDoneRequest, true);
  // The program's path holds an emoji: only read as written does it name the file.
  await Promise.all([configured, dc.launchRequest({ program: scripts.emoji })]);
  assertSentAscii(dc.sent, '"command":"launch"', '\\uD83D\\uDE00');
  assert.deepEqual((await exited).body, { exitCode: 0 });
  await terminated;
  assert.equal(output.stdout, '😀 1 𠮟\n');
});

test('launch refusals', async () => {
  const dc = await startClient();
  await dc.initializeRequest();
  await assert.rejects(dc.launchRequest({}), /启动配置里少了 program/);
  await assert.rejects(dc.launchRequest({ program: path.join(dir, '没有.tvk') }), /找不到文件/);
  await assert.rejects(dc.launchRequest({ program: scripts.square, engine: '字节码' }), /给的是「字节码」/);
  await assert.rejects(dc.attachRequest({}), /不支持 attach/);
  await assert.rejects(dc.configurationDoneRequest(), /还没 launch/);
});
