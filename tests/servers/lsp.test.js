// Drives `tovik-tl lsp` with the protocol client libraries editors use, as an
// editor would: initialize, open a document, edit it incrementally (after an
// emoji, whose UTF-16 width differs from its character count), read the
// published warnings and errors, shut down and exit.
'use strict';

const { test, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const rpc = require('vscode-jsonrpc/node');
const protocol = require('vscode-languageserver-protocol/node');
const { TextDocument } = require('vscode-languageserver-textdocument');
const { asciiJson, assertSentAscii } = require('./ascii_json.js');

const TOVIK_TL = process.env.TOVIK_TL;
const URI = 'file:///workspace/问候.tvk';

// Servers a failed test left running are killed, so a failure is reported
// at once instead of keeping the test process alive.
const running = new Set();
afterEach(() => {
  for (const child of running) child.kill('SIGKILL');
  running.clear();
});

// With `escaping`, the client writes every message as Python's json.dumps
// does: each character beyond ASCII escaped, one beyond U+FFFF as its
// surrogate pair; `sent` keeps the bytes of each message's content as written.
function startServer(escaping = false) {
  const child = spawn(TOVIK_TL, ['lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
  running.add(child);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    running.delete(child);
    resolve({ code, signal });
  }));
  const sent = [];
  const encoder = {
    name: 'application/json',
    encode: async (message) => {
      const bytes = Buffer.from(asciiJson(message));
      sent.push(bytes);
      return bytes;
    },
  };
  const connection = protocol.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin, escaping ? { contentTypeEncoder: encoder } : undefined),
  );
  // Diagnostics arrive as notifications; each wait takes the next one.
  const published = [];
  const waiting = [];
  connection.onNotification(protocol.PublishDiagnosticsNotification.type, (params) => {
    if (waiting.length) waiting.shift()(params);
    else published.push(params);
  });
  const nextDiagnostics = () =>
    published.length ? Promise.resolve(published.shift()) : new Promise((resolve) => waiting.push(resolve));
  connection.listen();
  return { child, connection, exited, nextDiagnostics, sent };
}

async function stop(server) {
  assert.equal(await server.connection.sendRequest(protocol.ShutdownRequest.type), null);
  await server.connection.sendNotification(protocol.ExitNotification.type);
  const { code, signal } = await server.exited;
  server.connection.dispose();
  assert.equal(signal, null);
  assert.equal(code, 0);
}

test('initialize, edit after an emoji, diagnostics, shutdown and exit', async () => {
  assert.ok(TOVIK_TL, 'TOVIK_TL names the executable');
  const server = startServer();
  const { connection, nextDiagnostics } = server;

  const init = await connection.sendRequest(protocol.InitializeRequest.type, {
    processId: process.pid,
    rootUri: 'file:///workspace',
    capabilities: {},
    workspaceFolders: null,
  });
  assert.equal(init.serverInfo.name, 'tovik-lsp');
  assert.equal(init.capabilities.textDocumentSync.change, protocol.TextDocumentSyncKind.Incremental);
  assert.deepEqual(init.capabilities.textDocumentSync, { openClose: true, change: 2, save: true });
  await connection.sendNotification(protocol.InitializedNotification.type, {});

  // The client's own document model computes every position and the text.
  let doc = TextDocument.create(URI, 'tovik', 1, 's = "😀"\n');
  await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
    textDocument: { uri: URI, languageId: 'tovik', version: doc.version, text: doc.getText() },
  });
  let diagnostics = await nextDiagnostics();
  assert.deepEqual(diagnostics, { uri: URI, diagnostics: [], version: 1 });

  async function edit(range, text) {
    const change = { range, text };
    doc = TextDocument.update(doc, [change], doc.version + 1);
    await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: URI, version: doc.version },
      contentChanges: [change],
    });
    const params = await nextDiagnostics();
    assert.equal(params.uri, URI);
    assert.equal(params.version, doc.version);
    return params.diagnostics;
  }
  const endOfLine0 = () => doc.positionAt(doc.getText().indexOf('\n'));

  // Text typed after the emoji: its columns count the emoji as two units.
  diagnostics = await edit({ start: endOfLine0(), end: endOfLine0() }, ' + 1');
  assert.deepEqual(diagnostics, []);
  assert.equal(doc.getText(), 's = "😀" + 1\n');

  // A name defined nowhere is a warning placed in UTF-16 units after the emoji.
  diagnostics = await edit({ start: endOfLine0(), end: endOfLine0() }, ' + 未知');
  assert.equal(doc.getText(), 's = "😀" + 1 + 未知\n');
  const unknown = doc.getText().indexOf('未知');
  assert.deepEqual(diagnostics, [{
    range: { start: doc.positionAt(unknown), end: doc.positionAt(unknown + 2) },
    severity: protocol.DiagnosticSeverity.Warning,
    source: 'tovik',
    message: '名字「未知」在这份文件里没有定义过',
    relatedInformation: null,
  }]);
  assert.equal(diagnostics[0].range.start.character, 15);
  diagnostics = await edit({ start: doc.positionAt(unknown - 3), end: endOfLine0() }, '');
  assert.deepEqual(diagnostics, []);

  diagnostics = await edit({ start: endOfLine0(), end: endOfLine0() }, ' 1');
  assert.equal(diagnostics.length, 1);
  const [error] = diagnostics;
  assert.equal(error.severity, protocol.DiagnosticSeverity.Error);
  assert.equal(error.code, 'E0201');
  assert.equal(error.source, 'tovik');
  assert.match(error.message, /^\[E0201\] /);
  const stray = doc.getText().lastIndexOf('1');
  assert.deepEqual(error.range.start, doc.positionAt(stray));
  assert.equal(error.range.start.character, 13);

  // Remove the stray number again by the range the client computes.
  diagnostics = await edit({ start: doc.positionAt(stray - 1), end: doc.positionAt(stray + 1) }, '');
  assert.deepEqual(diagnostics, []);
  assert.equal(doc.getText(), 's = "😀" + 1\n');

  // Closing clears the document's diagnostics.
  await connection.sendNotification(protocol.DidCloseTextDocumentNotification.type, { textDocument: { uri: URI } });
  assert.deepEqual(await nextDiagnostics(), { uri: URI, diagnostics: [] });

  await stop(server);
});

test('a document opened by a client that escapes every character beyond ASCII is read as written', async () => {
  const server = startServer(true);
  const { connection, nextDiagnostics } = server;
  await connection.sendRequest(protocol.InitializeRequest.type, {
    processId: process.pid, rootUri: 'file:///workspace', capabilities: {}, workspaceFolders: null,
  });
  await connection.sendNotification(protocol.InitializedNotification.type, {});

  const doc = TextDocument.create(URI, 'tovik', 1,
    '函数 问候(名字)：\n    返回 "𠮟" + 名字\n打印("😀", 问候("😀"))\n');
  await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
    textDocument: { uri: URI, languageId: 'tovik', version: 1, text: doc.getText() },
  });
  assert.deepEqual(await nextDiagnostics(), { uri: URI, diagnostics: [], version: 1 });
  assertSentAscii(server.sent, '"textDocument/didOpen"', '\\ud842\\udf9f', '\\ud83d\\ude00');

  // After an emoji on its line, in UTF-16 units as the client counts them.
  const call = doc.getText().lastIndexOf('问候');
  const hover = await connection.sendRequest(protocol.HoverRequest.type, {
    textDocument: { uri: URI }, position: doc.positionAt(call + 1),
  });
  assert.deepEqual(hover, {
    contents: { kind: 'markdown', value: '**问候**（函数，本文件第 1 行）\n\n```\n问候(名字)\n```' },
    range: { start: doc.positionAt(call), end: doc.positionAt(call + 2) },
  });
  assert.equal(hover.range.start.character, 9);
  await stop(server);
});

test('a request the server does not handle is refused with -32601', async () => {
  const server = startServer();
  await assert.rejects(
    server.connection.sendRequest('textDocument/references', {
      textDocument: { uri: URI },
      position: { line: 0, character: 0 },
      context: { includeDeclaration: true },
    }),
    (err) => err instanceof rpc.ResponseError && err.code === rpc.ErrorCodes.MethodNotFound &&
      err.message === '未实现的方法：textDocument/references',
  );
  await stop(server);
});

test('completion, hover, definition, symbols, formatting, rename, signature help and semantic tokens', async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const { pathToFileURL } = require('node:url');
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-lsp-')));
  try {
    fs.writeFileSync(path.join(root, 'lib.tvk'), '函数 求和(甲, 乙)：\n    返回 甲 + 乙\n');
    const mainUri = pathToFileURL(path.join(root, 'main.tvk')).href;
    const server = startServer();
    const { connection, nextDiagnostics } = server;
    const init = await connection.sendRequest(protocol.InitializeRequest.type, {
      processId: process.pid, rootUri: pathToFileURL(root).href, capabilities: {}, workspaceFolders: null,
    });
    const legend = init.capabilities.semanticTokensProvider.legend;
    await connection.sendNotification(protocol.InitializedNotification.type, {});

    const doc = TextDocument.create(mainUri, 'tovik', 1,
      '导入 json\n总数=1\n函数 加倍(值, 倍数)：\n    返回 值 * 倍数\n打印(加倍(总数, 2), 求和(1, 2))\n');
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: mainUri, languageId: 'tovik', version: 1, text: doc.getText() },
    });
    // 求和 is defined in another file only: a warning, and still a definition to go to.
    assert.deepEqual((await nextDiagnostics()).diagnostics.map((d) => d.message), ['名字「求和」在这份文件里没有定义过']);
    const at = (needle, delta = 0) => doc.positionAt(doc.getText().indexOf(needle) + delta);
    const textDocument = { uri: mainUri };

    // The typed word filters the offered names.
    const completion = await connection.sendRequest(protocol.CompletionRequest.type, {
      textDocument, position: at('json\n', 4),
    });
    assert.equal(completion.isIncomplete, false);
    assert.ok(completion.items.some((item) => item.label === 'json' && item.kind === protocol.CompletionItemKind.Module));

    const hover = await connection.sendRequest(protocol.HoverRequest.type, { textDocument, position: at('加倍(值') });
    assert.deepEqual(hover, {
      contents: { kind: 'markdown', value: '**加倍**（函数，本文件第 3 行）\n\n```\n加倍(值, 倍数)\n```' },
      range: { start: at('加倍(值'), end: at('加倍(值', 2) },
    });

    // Go to definition finds 求和 in the other file of the workspace.
    const definition = await connection.sendRequest(protocol.DefinitionRequest.type, {
      textDocument, position: at('求和(1', 1),
    });
    assert.deepEqual(definition, {
      uri: pathToFileURL(path.join(root, 'lib.tvk')).href,
      range: { start: { line: 0, character: 0 }, end: { line: 0, character: 2 } },
    });

    const symbols = await connection.sendRequest(protocol.DocumentSymbolRequest.type, { textDocument });
    assert.deepEqual(symbols.map((s) => [s.name, s.kind]), [
      ['json', protocol.SymbolKind.Module], ['总数', protocol.SymbolKind.Variable], ['加倍', protocol.SymbolKind.Function],
    ]);

    // Formatting and rename edits, applied by the client, give the expected text.
    const formatting = await connection.sendRequest(protocol.DocumentFormattingRequest.type, {
      textDocument, options: { tabSize: 2, insertSpaces: true },
    });
    assert.equal(TextDocument.applyEdits(doc, formatting),
      '导入 json\n总数 = 1\n函数 加倍(值, 倍数)：\n    返回 值 * 倍数\n打印(加倍(总数, 2), 求和(1, 2))\n');
    const prepared = await connection.sendRequest(protocol.PrepareRenameRequest.type, {
      textDocument, position: at('总数,'),
    });
    assert.deepEqual(prepared, { range: { start: at('总数,'), end: at('总数,', 2) }, placeholder: '总数' });
    const rename = await connection.sendRequest(protocol.RenameRequest.type, {
      textDocument, position: at('总数,'), newName: '合计',
    });
    assert.deepEqual(Object.keys(rename.changes), [mainUri]);
    assert.equal(TextDocument.applyEdits(doc, rename.changes[mainUri]),
      '导入 json\n合计=1\n函数 加倍(值, 倍数)：\n    返回 值 * 倍数\n打印(加倍(合计, 2), 求和(1, 2))\n');

    // A call of a function of this document: its parameters, the cursor on the second.
    const help = await connection.sendRequest(protocol.SignatureHelpRequest.type, {
      textDocument, position: at('2), 求和'),
    });
    assert.equal(help.signatures[0].label, '加倍(值, 倍数)');
    assert.equal(help.activeParameter, 1);
    assert.deepEqual(help.signatures[0].parameters.map((p) => p.label), [[3, 4], [6, 8]]);

    // Semantic tokens decode, through the announced legend, to the kinds of the names.
    const tokens = await connection.sendRequest(protocol.SemanticTokensRequest.type, { textDocument });
    const decoded = [];
    for (let i = 0, line = 0, start = 0; i < tokens.data.length; i += 5) {
      const [deltaLine, deltaStart, length, type, modifiers] = tokens.data.slice(i, i + 5);
      start = deltaLine === 0 ? start + deltaStart : deltaStart;
      line += deltaLine;
      const text = doc.getText({ start: { line, character: start }, end: { line, character: start + length } });
      decoded.push([text, legend.tokenTypes[type],
        legend.tokenModifiers.filter((_, bit) => modifiers & (1 << bit)).join(' ')]);
    }
    assert.deepEqual(decoded, [
      ['导入', 'keyword', ''], ['json', 'namespace', 'defaultLibrary'],
      ['总数', 'variable', 'declaration'],
      ['函数', 'keyword', ''], ['加倍', 'function', 'declaration'], ['值', 'parameter', 'declaration'],
      ['倍数', 'parameter', 'declaration'], ['返回', 'keyword', ''], ['值', 'parameter', ''], ['倍数', 'parameter', ''],
      ['打印', 'function', 'defaultLibrary'], ['加倍', 'function', ''], ['总数', 'variable', ''],
      ['求和', 'variable', ''],
    ]);

    await stop(server);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// Lines end at an LF, a CR LF or a lone CR, for the client library as for the
// tokenizer. Each document is opened, edited and formatted through the
// client's own document model: the server must name the same lines, or a
// format-on-save leaves the code after a lone CR behind a second time.
test('every line end counts as the client counts it: formatting, edits, diagnostics and tokens', async () => {
  const server = startServer();
  const { connection, nextDiagnostics } = server;
  const init = await connection.sendRequest(protocol.InitializeRequest.type, {
    processId: process.pid, rootUri: null, capabilities: {}, workspaceFolders: null,
  });
  const legend = init.capabilities.semanticTokensProvider.legend;
  const options = { tabSize: 4, insertSpaces: true };
  let opened = 0;
  async function open(text) {
    const uri = `file:///workspace/行尾${opened++}.tvk`;
    const doc = TextDocument.create(uri, 'tovik', 1, text);
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId: 'tovik', version: 1, text },
    });
    return { doc, diagnostics: (await nextDiagnostics()).diagnostics };
  }
  async function formatted(doc) {
    const edits = await connection.sendRequest(protocol.DocumentFormattingRequest.type,
      { textDocument: { uri: doc.uri }, options });
    return TextDocument.applyEdits(doc, edits);
  }

  // [document, its formatted text]: the two documents among them.
  const documents = [
    ['a=1\nb=2\nc=3\n', 'a = 1\nb = 2\nc = 3\n'],
    ['a=1\r\nb=2\r\nc=3\r\n', 'a = 1\nb = 2\nc = 3\n'],
    ['a=1\rb=2\rc=3\r', 'a = 1\nb = 2\nc = 3\n'],
    ['a=1\r\nb=2\rc=3\n', 'a = 1\nb = 2\nc = 3\n'],
    ['a=1\rb=2\r', 'a = 1\nb = 2\n'],
    ['a=1\rb=2\r\nc=3', 'a = 1\nb = 2\nc = 3\n'],
    ['a = 1\r\r\n\rb = 2\n', 'a = 1\n\n\nb = 2\n'],
    ['如果 真：\r    a=1\r\n打印(a)\r', '如果 真：\n    a = 1\n打印(a)\n'],
  ];
  for (const [text, expected] of documents) {
    const { doc } = await open(text);
    assert.equal(await formatted(doc), expected, JSON.stringify(text));
    const actions = await connection.sendRequest(protocol.CodeActionRequest.type, {
      textDocument: { uri: doc.uri }, range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } },
      context: { diagnostics: [], only: ['source.format'] },
    });
    assert.equal(TextDocument.applyEdits(doc, actions[0].edit.changes[doc.uri]), expected, JSON.stringify(text));
  }

  const lines = ['函数 加倍(值)：', '    返回 值 * 2', '总数=打印("😀", 加倍(未知))', '打印(总数)'];
  const tokenNames = [
    ['函数', 'keyword'], ['加倍', 'function'], ['值', 'parameter'], ['返回', 'keyword'], ['值', 'parameter'],
    ['总数', 'variable'], ['打印', 'function'], ['加倍', 'function'], ['未知', 'variable'],
    ['打印', 'function'], ['总数', 'variable'],
  ];
  for (const ends of [['\n'], ['\r\n'], ['\r'], ['\r', '\r\n', '\n']]) {
    const text = lines.map((line, i) => line + ends[i % ends.length]).join('');
    const label = JSON.stringify(text);
    let { doc, diagnostics } = await open(text);

    // The warning stands on 未知, after the emoji and the lone CRs.
    const unknown = text.indexOf('未知');
    assert.deepEqual(diagnostics.map((d) => d.range),
      [{ start: doc.positionAt(unknown), end: doc.positionAt(unknown + 2) }], label);

    // Every coloured token covers its name in the client's own lines.
    const tokens = await connection.sendRequest(protocol.SemanticTokensRequest.type, { textDocument: { uri: doc.uri } });
    const decoded = [];
    for (let i = 0, line = 0, start = 0; i < tokens.data.length; i += 5) {
      const [deltaLine, deltaStart, length, type] = tokens.data.slice(i, i + 5);
      start = deltaLine === 0 ? start + deltaStart : deltaStart;
      line += deltaLine;
      decoded.push([doc.getText({ start: { line, character: start }, end: { line, character: start + length } }),
        legend.tokenTypes[type]]);
    }
    assert.deepEqual(decoded, tokenNames, label);

    // A rename asked at a place the client names, and applied by it.
    const rename = await connection.sendRequest(protocol.RenameRequest.type, {
      textDocument: { uri: doc.uri }, position: doc.positionAt(text.lastIndexOf('总数') + 1), newName: '合计',
    });
    assert.equal(TextDocument.applyEdits(doc, rename.changes[doc.uri]), text.replaceAll('总数', '合计'), label);

    // Changes placed by the client after the lone CRs: the server's text is
    // then the client's, as formatting it shows.
    const changes = [
      { range: { start: doc.positionAt(unknown), end: doc.positionAt(unknown + 2) }, text: '1' },
      { range: { start: { line: 3, character: 0 }, end: { line: 3, character: 0 } }, text: 'x=2\r' },
    ];
    doc = TextDocument.update(doc, changes, 2);
    await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: doc.uri, version: 2 }, contentChanges: changes,
    });
    assert.deepEqual((await nextDiagnostics()).diagnostics, [], label);
    assert.equal(await formatted(doc),
      '函数 加倍(值)：\n    返回 值 * 2\n总数 = 打印("😀", 加倍(1))\nx = 2\n打印(总数)\n', label);
  }
  await stop(server);
});

// Every Python spelling the parser offers to replace, in each place it can
// stand: the quick fix asked at the error, applied by the client library,
// leaves exactly the 青简 text (both words of "not in", whatever blank lies
// between them), and the next diagnostics no longer name the Python word.
test('every quick fix replaces exactly its Python words', async () => {
  const server = startServer();
  const { connection, nextDiagnostics } = server;
  await connection.sendRequest(protocol.InitializeRequest.type, {
    processId: process.pid, rootUri: null, capabilities: {}, workspaceFolders: null,
  });
  await connection.sendNotification(protocol.InitializedNotification.type, {});

  // [document, the document fixed, the 青简 word, the faults left (messages)].
  const cases = [];
  const defined = 'a = 1\nb = [1]\n';
  const expressions = [
    ['1 or 2', '1 或 2', '或'], ['1 and 2', '1 与 2', '与'], ['not 真', '非 真', '非'], ['1 in b', '1 在 b', '在'],
    ['a is b', 'a 是 b', '是'], ['1 not in b', '1 不在 b', '不在'], ['a is not a', 'a 不是 a', '不是'],
    ['True', '真', '真'], ['False', '假', '假'], ['None', '空', '空'],
  ];
  const places = ['打印(%)', 'x = [%]', 'x = {%}', 'x = {1: %}', 'x = {%: 1}', 'x = %'];
  for (const [python, fixed, word] of expressions)
    for (const place of places)
      cases.push([defined + place.replace('%', python) + '\n', defined + place.replace('%', fixed) + '\n', word, []]);
  // Blanks and a line end between the two words, inside brackets; a call
  // inside an interpolated text, whose columns are the line's.
  for (const [place, python, fixed] of [
    ['打印(%)', '1 not  in b', '1 不在 b'], ['x = [%]', '1 not\tin b', '1 不在 b'], ['x = {%}', 'a is\n    not a', 'a 不是 a'],
    ['打印(%)', '1 not \n  in b', '1 不在 b'], ['x = `😀{打印(%)}`', '1 not in b', '1 不在 b'],
  ]) {
    const word = fixed.split(' ')[1];
    cases.push([defined + place.replace('%', python) + '\n', defined + place.replace('%', fixed) + '\n', word, []]);
  }

  // Python keywords where a statement begins (the keyword replaced is the
  // first one of the text).
  const keywords = [
    ['if', 'if 真:\n    打印(1)\n', '如果'], ['while', 'while 假:\n    打印(1)\n', '当'],
    ['return', '函数 f():\n    return 1\n', '返回'], ['def', 'def f():\n    返回 1\n', '函数'],
    ['class', 'class 甲:\n    x = 1\n', '类'], ['import', 'import 数学\n', '导入'],
    ['for', 'for i 在 范围(3):\n    打印(i)\n', '遍历'], ['raise', 'raise 值错误("坏")\n', '抛出'],
    ['try', 'try:\n    打印(1)\n捕获:\n    打印(2)\n', '尝试'], ['break', '当 真:\n    break\n', '中断'],
    ['continue', '当 真:\n    continue\n', '继续'], ['else', '如果 假:\n    打印(1)\nelse:\n    打印(2)\n', '否则'],
    ['elif', '如果 假:\n    打印(1)\nelif 真:\n    打印(2)\n', '否则如果'], ['with', 'with 打开("x") 为 f:\n    打印(f)\n', '用'],
    // Misplaced in 青简 too: the 青简 word then has its own fault.
    ['except', 'except 值错误:\n    打印(1)\n', '捕获', ['[E0201] 这里出现了意外的内容：「捕获」必须跟在「尝试」的代码块后面']],
    ['finally', 'finally:\n    打印(1)\n', '最终', ['[E0201] 这里出现了意外的内容：「最终」必须跟在「尝试」的代码块后面']],
    ['from', 'from 数学 导入 平方根\n', '从', ['[E0201] 这里出现了意外的内容：不能以关键字「从」开头写这句话']],
  ];
  for (const [python, text, word, left = []] of keywords) cases.push([text, text.replace(python, word), word, left]);

  const builtins = [
    ['print(1)', '打印(1)'], ['input("?")', '输入("?")'], ['len(b)', '长度(b)'], ['range(3)', '范围(3)'],
    ['int("1")', '整数("1")'], ['float("1")', '小数("1")'], ['str(1)', '文本(1)'], ['type(1)', '类型(1)'],
    ['min(1, 2)', '最小(1, 2)'], ['max(1, 2)', '最大(1, 2)'], ['sum(b)', '总和(b)'], ['reversed(b)', '反转(b)'],
  ];
  for (const [python, fixed] of builtins) {
    const word = fixed.slice(0, fixed.indexOf('('));
    cases.push([defined + 'x = ' + python + '\n', defined + 'x = ' + fixed + '\n', word, []]);
  }

  let opened = 0;
  for (const [text, expected, word, left] of cases) {
    const label = JSON.stringify(text);
    const uri = `file:///workspace/改写${opened++}.tvk`;
    let doc = TextDocument.create(uri, 'tovik', 1, text);
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId: 'tovik', version: 1, text },
    });
    const [diagnostic] = (await nextDiagnostics()).diagnostics;
    assert.equal(diagnostic?.code, 'E0201', label);
    const actions = await connection.sendRequest(protocol.CodeActionRequest.type, {
      textDocument: { uri }, range: diagnostic.range, context: { diagnostics: [diagnostic], only: ['quickfix'] },
    });
    assert.equal(actions.length, 1, label);
    const [action] = actions;
    assert.equal(action.title, `改成「${word}」`, label);
    assert.equal(action.kind, 'quickfix', label);
    assert.equal(action.isPreferred, true, label);
    const edits = action.edit.changes[uri];
    assert.equal(TextDocument.applyEdits(doc, edits), expected, label);

    // The edit sent back as an editor does: the fault is gone.
    const changes = edits.map(({ range, newText }) => ({ range, text: newText }));
    doc = TextDocument.update(doc, changes, 2);
    await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version: 2 }, contentChanges: changes,
    });
    assert.deepEqual((await nextDiagnostics()).diagnostics.map((d) => d.message.split('\n')[0]), left, label);
    await connection.sendNotification(protocol.DidCloseTextDocumentNotification.type, { textDocument: { uri } });
    await nextDiagnostics();
  }
  await stop(server);
});

// A file of the workspace that no editor holds open is placed as the
// client's own document model shows it once opened: without the byte-order
// mark an editor reads as the file's encoding, with its lines ended by CR LF
// and lone CR as the model ends them. A call being typed gets its help as
// the tokenizer reads it: a backtick text and a comment hold no commas, and
// a slip while typing does not turn the help off.
test('closed files with a byte-order mark, and signature help over texts, comments and slips', async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const { pathToFileURL } = require('node:url');
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-lsp-')));
  try {
    const bytes = '\uFEFF工具 = 1\r\n# 注释\r#-😀-# 常量 = 2\r\n';
    fs.writeFileSync(path.join(root, 'lib.tvk'), bytes);
    const libUri = pathToFileURL(path.join(root, 'lib.tvk')).href;
    // What an editor shows of the file: its text without the mark.
    const shown = TextDocument.create(libUri, 'tovik', 1, bytes.slice(1));
    const mainUri = pathToFileURL(path.join(root, 'main.tvk')).href;
    const server = startServer();
    const { connection, nextDiagnostics } = server;
    await connection.sendRequest(protocol.InitializeRequest.type, {
      processId: process.pid, rootUri: pathToFileURL(root).href, capabilities: {}, workspaceFolders: null,
    });
    await connection.sendNotification(protocol.InitializedNotification.type, {});

    let doc = TextDocument.create(mainUri, 'tovik', 1, '函数 f(a, b, c)：\n    返回 a\n打印(工具, 常量)\n');
    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: mainUri, languageId: 'tovik', version: 1, text: doc.getText() },
    });
    await nextDiagnostics();
    const textDocument = { uri: mainUri };
    const rangeIn = (model, name) => ({
      start: model.positionAt(model.getText().indexOf(name)),
      end: model.positionAt(model.getText().indexOf(name) + name.length),
    });
    for (const name of ['工具', '常量']) {
      const definition = await connection.sendRequest(protocol.DefinitionRequest.type, {
        textDocument, position: doc.positionAt(doc.getText().indexOf(name) + 1),
      });
      assert.deepEqual(definition, { uri: libUri, range: rangeIn(shown, name) }, name);
      const symbols = await connection.sendRequest(protocol.WorkspaceSymbolRequest.type, { query: name });
      assert.deepEqual(symbols.map((s) => s.location), [{ uri: libUri, range: rangeIn(shown, name) }], name);
    }

    // Calls typed at the end of the document, the cursor after them.
    for (const [typed, active] of [
      ['f(`a,{x}`,  ', 1], ['f(`😀,(`,  ', 1], ['f(1,  # a, b\n  2, ', 2], ['f(1,  # 见 g(x\n  ', 1],
      ['f(1,  # it\'s the first\n  ', 1], ['f（1，2，', 2], ['f(1, "a,(b', 1],
      // A slip while typing is stepped over.
      ['f(1。, ', 1], ['f(1, 😀, ', 2], ['f(1, 2;, ', 2], ['f(返回值, ', 1], ['f(1,\n  2。\n  ', 1],
    ]) {
      const end = doc.positionAt(doc.getText().length);
      const change = { range: { start: end, end }, text: typed };
      doc = TextDocument.update(doc, [change], doc.version + 1);
      await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
        textDocument: { uri: mainUri, version: doc.version }, contentChanges: [change],
      });
      await nextDiagnostics();
      const help = await connection.sendRequest(protocol.SignatureHelpRequest.type, {
        textDocument, position: doc.positionAt(doc.getText().length),
      });
      assert.equal(help && help.activeParameter, active, JSON.stringify(typed));
      assert.equal(help.signatures[0].label, 'f(a, b, c)');
      // Back to the document before the call.
      const typedRange = { start: end, end: doc.positionAt(doc.getText().length) };
      const undo = { range: typedRange, text: '' };
      doc = TextDocument.update(doc, [undo], doc.version + 1);
      await connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
        textDocument: { uri: mainUri, version: doc.version }, contentChanges: [undo],
      });
      await nextDiagnostics();
    }
    await stop(server);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
