// Drives `tovik-tl mcp` with the protocol's own client library over stdio,
// as an agent would: the handshake, the tool list, evaluations, evaluations
// that time out while the server keeps serving, and script runs with
// and without errors, all in a temporary directory that must be empty again
// at the end.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { asciiJson, assertSentAscii } = require('./ascii_json.js');

const TOVIK_TL = process.env.TOVIK_TL;
// Evaluations and script runs wait this long at most before they time out.
const REQUEST_TIMEOUT_MS = 60000;

let tmpdir;
let client;

before(async () => {
  assert.ok(TOVIK_TL, 'TOVIK_TL names the executable');
  tmpdir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-mcp-test-'));
  const transport = new StdioClientTransport({
    command: TOVIK_TL,
    args: ['mcp'],
    env: { ...process.env, TMPDIR: tmpdir },
    stderr: 'inherit',
  });
  client = new Client({ name: 'tovik-mcp-test', version: '1.0.0' });
  await client.connect(transport);
});

after(async () => {
  if (client) await client.close();
  if (tmpdir) fs.rmSync(tmpdir, { recursive: true, force: true });
});

// The tool's answer: the one text content, parsed as the JSON document it is.
async function call(name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: REQUEST_TIMEOUT_MS });
  assert.equal(result.isError, undefined);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return JSON.parse(result.content[0].text);
}

test('the handshake names the server and the protocol version', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'tovik-mcp', version: '0.2.2' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
});

test('the seven tools in their order, with their schemas', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), [
    'run_script', 'eval_expr', 'describe_language', 'check_source', 'lookup_error', 'lookup_stdlib', 'format_source',
  ]);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object');
    if (tool.name === 'describe_language') {
      assert.deepEqual(tool.inputSchema.properties, {});
      assert.equal(tool.inputSchema.required, undefined);
    } else {
      assert.equal(tool.inputSchema.required.length, 1);
      assert.ok(tool.inputSchema.required[0] in tool.inputSchema.properties);
    }
  }
});

test('eval_expr evaluates 1 + 2 to 3', async () => {
  const doc = await call('eval_expr', { expr: '1 + 2' });
  assert.equal(doc.ok, true);
  assert.equal(doc.value, 3);
  assert.equal(doc.stdout, '');
  assert.equal(typeof doc.duration_ms, 'number');
});

test('evaluations past their deadline are ended and the next call is served at once', async () => {
  // An endless loop, and a search whose native never looks at a
  // cancellation: each is answered at its deadline, never before it.
  for (const expr of ['当 真:\n    x = 1\n', '("a" * 1000000 + "b") 在 (["a" * 1000000 + "c"] * 1000000)']) {
    const started = Date.now();
    const doc = await call('eval_expr', { expr });
    const waited = Date.now() - started;
    assert.equal(doc.ok, false);
    assert.equal(doc.error.code, 'E2000');
    assert.equal(doc.error.message, '执行超时（5.0 秒）');
    assert.ok(waited >= 4900, `answered after ${waited} ms`);
    const next = await call('eval_expr', { expr: '[1, "二", 空]' });
    assert.deepEqual(next, { ok: true, value: [1, '二', null], stdout: '', duration_ms: next.duration_ms });
  }
});

test('an evaluation reads no protocol line and may not take the memory', async () => {
  const input = await call('eval_expr', { expr: '输入()' });
  assert.equal(input.ok, false);
  assert.equal(input.error.message, '输入已经结束，程序没有更多内容可读了');
  // The sanitizer needs far more address space than the evaluation's
  // limit, so a sanitized build sets none.
  if (process.env.TOVIK_SANITIZED === '1') return;
  const huge = await call('eval_expr', { expr: '长度("x" * 1200000000)' });
  assert.equal(huge.ok, false);
  assert.match(huge.error.message, /内存不够用了/);
});

test('eval_expr refuses files and values without a JSON form', async () => {
  const refused = await call('eval_expr', { expr: '导入 文件' });
  assert.equal(refused.ok, false);
  assert.equal(refused.error.message, '沙箱禁止导入「文件」（涉及文件读写）');
  const fn = await call('eval_expr', { expr: '打印' });
  assert.deepEqual(fn, { ok: false, error: { message: 'TypeError: Object of type function is not JSON serializable' } });
});

test('run_script passes the child\'s document through', async () => {
  const ok = await call('run_script', { script: '遍历 i 在 范围(3):\n    打印(i)\n' });
  assert.equal(ok.ok, true);
  assert.equal(ok.value, null);
  assert.equal(ok.stdout, '0\n1\n2\n');

  const failed = await call('run_script', { script: '函数 甲():\n    返回 1 / 0\n甲()\n' });
  assert.equal(failed.ok, false);
  assert.equal(failed.error.code, 'E2001');
  assert.equal(failed.error.line, 2);
  assert.equal(failed.error.trace.length >= 1, true);

  const syntax = await call('run_script', { script: '如果 真\n' });
  assert.equal(syntax.ok, false);
  assert.match(syntax.error.code, /^E0/);
  assert.equal(syntax.error.line, 1);
});

test('run_script times out by the child\'s own limit', async () => {
  const doc = await call('run_script', { script: '当 真:\n    x = 1\n', timeout: 1 });
  assert.equal(doc.ok, false);
  assert.equal(doc.error.message, '执行超时（1.0 秒）');
});

test('run_script keeps the sandbox unless writing is allowed', async () => {
  const target = path.join(tmpdir, 'allowed.txt');
  const script = `导入 文件\n文件.写文本("${target}", "有")\n打印(文件.读文本("${target}"))\n`;
  const refused = await call('run_script', { script });
  assert.equal(refused.ok, false);
  assert.match(refused.error.message, /沙箱禁止导入「文件」/);
  const allowed = await call('run_script', { script, allow_write: true });
  assert.equal(allowed.ok, true, JSON.stringify(allowed));
  assert.equal(allowed.stdout, '有\n');
  fs.rmSync(target);
});

test('the source tools answer', async () => {
  const checked = await call('check_source', { source: '打印(没定义)\n' });
  assert.equal(checked.ok, true);
  assert.equal(checked['问题数'], 1);
  assert.equal(checked['问题'][0].code, 'name.undefined');

  const formatted = await call('format_source', { source: '如果 真:\n  打印( 1+2 )\n' });
  assert.deepEqual(formatted, { ok: true, '格式化后': '如果 真:\n    打印(1 + 2)\n', '是否已符合风格': false });

  const error = await call('lookup_error', { code: ' e2002 ' });
  assert.deepEqual(error, { ok: true, kind: '错误码', code: 'E2002', class: 'RunTypeError', title: '类型错误', internal: false });

  const sqrt = await call('lookup_stdlib', { module: '数学', function: ' 开方 ' });
  assert.equal(sqrt.ok, true);
  assert.equal(sqrt['用法'], '数学.开方');

  const card = await call('describe_language', {});
  assert.equal(card.ok, true);
  assert.match(card.card, /青简/);

  const unknown = await call('no_such_tool', {});
  assert.deepEqual(unknown, { ok: false, error: { message: '未知工具 no_such_tool' } });
});

test('without a usable temporary directory the script goes to the working directory', async () => {
  const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-mcp-cwd-'));
  const second = new Client({ name: 'tovik-mcp-test', version: '1.0.0' });
  await second.connect(new StdioClientTransport({
    command: TOVIK_TL,
    args: ['mcp'],
    cwd,
    env: { ...process.env, TMPDIR: path.join(cwd, 'no-such-dir') },
    stderr: 'inherit',
  }));
  try {
    const result = await second.callTool({ name: 'run_script', arguments: { script: '打印(42)' } });
    const doc = JSON.parse(result.content[0].text);
    assert.equal(doc.ok, true, JSON.stringify(doc));
    assert.equal(doc.stdout, '42\n');
    assert.deepEqual(fs.readdirSync(cwd), []);
  } finally {
    await second.close();
    fs.rmSync(cwd, { recursive: true, force: true });
  }
});

// The stdio transport, writing each message as Python's json.dumps does
// (or, with `upper`, as .NET's writer does): every character beyond ASCII
// escaped, one beyond U+FFFF as its surrogate pair. `sent` keeps the bytes
// of each message as written.
class AsciiStdioClientTransport extends StdioClientTransport {
  upper = false;
  sent = [];

  send(message) {
    return new Promise((resolve) => {
      const stdin = this._process?.stdin;
      if (!stdin) throw new Error('Not connected');
      const bytes = Buffer.from(asciiJson(message, this.upper) + '\n');
      this.sent.push(bytes);
      if (stdin.write(bytes)) resolve();
      else stdin.once('drain', resolve);
    });
  }
}

test('a client that escapes every character beyond ASCII is answered with the characters', async () => {
  const escaping = new Client({ name: 'tovik-mcp-test 😀', version: '1.0.0' });
  const transport = new AsciiStdioClientTransport({
    command: TOVIK_TL,
    args: ['mcp'],
    env: { ...process.env, TMPDIR: tmpdir },
    stderr: 'inherit',
  });
  await escaping.connect(transport);
  const callEscaped = async (name, args) => {
    const result = await escaping.callTool({ name, arguments: args }, undefined, { timeout: REQUEST_TIMEOUT_MS });
    assert.equal(result.content.length, 1);
    return JSON.parse(result.content[0].text);
  };
  try {
    const length = await callEscaped('eval_expr', { expr: '长度("😀")' });
    assert.deepEqual(length, { ok: true, value: 1, stdout: '', duration_ms: length.duration_ms });
    assertSentAscii(transport.sent, '"expr":"\\u957f\\u5ea6(\\"\\ud83d\\ude00\\")"');

    transport.upper = true;
    const run = await callEscaped('run_script', { script: '打印("𠮟", 长度("𠮟"))\n' });
    assert.equal(run.ok, true, JSON.stringify(run));
    assert.equal(run.stdout, '𠮟 1\n');
    assertSentAscii(transport.sent, '"name":"run_script"', '\\u6253\\u5370(\\"\\uD842\\uDF9F\\"');

    // Halves apart in the text are written as lone escapes: each reads as U+FFFD.
    const lone = await callEscaped('eval_expr', { expr: '"\ud83d" + "\ude00"' });
    assert.equal(lone.value, '\uFFFD\uFFFD');
    assert.deepEqual(await escaping.ping(), {});
  } finally {
    await escaping.close();
  }
});

// The stdio transport that keeps the text of each message it sends.
class KeepingStdioClientTransport extends StdioClientTransport {
  sent = [];

  send(message) {
    this.sent.push(JSON.stringify(message));
    return super.send(message);
  }
}

// Under an address-space limit the server cannot hold a line of many
// megabytes, whose id the client library writes after the params: the
// request is answered all the same, and the next ones are served. The
// sanitizer needs far more address space than the limits, so a sanitized
// build leaves this out.
test('a request whose line the memory cannot hold is answered, and the next ones served',
  { skip: process.env.TOVIK_SANITIZED === '1' }, async () => {
    let expression = 'x = 1';
    for (let i = 0; i < 250; ++i) expression += ' + 1';
    expression += '\n';
    for (const [kib, mib] of [[150000, 60], [60000, 8]]) {
      const transport = new KeepingStdioClientTransport({
        command: 'sh',
        args: ['-c', `ulimit -v ${kib} && exec "$TOVIK_TL" mcp`],
        env: { ...process.env, TMPDIR: tmpdir },
        stderr: 'inherit',
      });
      const limited = new Client({ name: 'tovik-mcp-test', version: '1.0.0' });
      await limited.connect(transport);
      try {
        const source = expression.repeat(Math.ceil((mib << 20) / expression.length));
        const result = await limited.callTool({ name: 'format_source', arguments: { source } }, undefined,
          { timeout: REQUEST_TIMEOUT_MS });
        const sent = transport.sent.find((text) => text.includes('"format_source"'));
        assert.ok(sent.indexOf('"id"') > sent.indexOf('"params"'), 'the id is written after the params');
        const doc = JSON.parse(result.content[0].text);
        assert.equal(doc.ok, false, `ulimit -v ${kib}, ${mib} MiB`);
        assert.match(doc.error.message, /^内存不够用了/);
        assert.deepEqual(await limited.ping(), {});
        const formatted = await limited.callTool({ name: 'format_source', arguments: { source: expression } });
        assert.deepEqual(JSON.parse(formatted.content[0].text), { ok: true, '格式化后': expression, '是否已符合风格': true });
      } finally {
        await limited.close();
      }
    }
  });

test('nothing is left in the temporary directory', () => {
  assert.deepEqual(fs.readdirSync(tmpdir), []);
});
