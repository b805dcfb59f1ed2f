// JSON text as writers that keep to ASCII write it (Python's json.dumps by
// default, .NET's System.Text.Json, any writer asked for ASCII output):
// every character beyond ASCII as a \u escape, and one beyond U+FFFF as the
// two escapes of its surrogate pair: "\ud83d\ude00" for 😀 as Python writes
// it, "\uD83D\uDE00" with `upper` as .NET does. A test's client writes its
// messages so through its own transport.
'use strict';

const assert = require('node:assert/strict');

function asciiJson(value, upper = false) {
  // A JavaScript string holds UTF-16 units: a character beyond U+FFFF is
  // already its two halves here, each escaped on its own.
  return JSON.stringify(value).replace(/[\u0080-\uffff]/g, (unit) => {
    const hex = unit.charCodeAt(0).toString(16).padStart(4, '0');
    return '\\u' + (upper ? hex.toUpperCase() : hex);
  });
}

// Checks what an escaping transport wrote to the server, one Buffer a
// message: no byte beyond ASCII in any of them, and one message that holds
// every string of `expected` (the escapes the test's characters must take).
function assertSentAscii(sent, ...expected) {
  for (const bytes of sent) assert.ok(bytes.every((byte) => byte < 0x80), bytes.toString());
  const sentText = sent.map(String).join('\n');
  assert.ok(sent.some((bytes) => expected.every((text) => bytes.includes(text))),
    `no message sent holds ${expected.join(' and ')}:\n${sentText}`);
}

module.exports = { asciiJson, assertSentAscii };
