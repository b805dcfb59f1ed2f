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

const TOVIK_TL = process.env.TOVIK_TL;
const URI = 'file:///workspace/问候.tvk';

// Servers a failed test left running are killed, so a failure is reported
// at once instead of keeping the test process alive.
const running = new Set();
afterEach(() => {
  for (const child of running) child.kill('SIGKILL');
  running.clear();
});

function startServer() {
  const child = spawn(TOVIK_TL, ['lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
  running.add(child);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    running.delete(child);
    resolve({ code, signal });
  }));
  const connection = protocol.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin),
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
  return { child, connection, exited, nextDiagnostics };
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
