/*
 * Answers formatting and code action requests for an open document. Both handlers look the
 * document up by its address and share formatting_edits, which runs the formatter on the whole
 * text and gives at most one edit. The code action handler also turns the fixes stored on the
 * document into actions, filtered by the request's range and wanted kinds. The document itself is
 * left unchanged: the edits go to the client, which applies them.
 */
#include "lsp/code_actions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lsp/messages.h"
#include "lsp/params.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "support/json/json.h"
#include "tools/formatter.h"

namespace tovik {

namespace {

constexpr int64_t kMessageTypeError = 1;

// Says in the editor that a formatting result was refused as the
// formatter's own fault, which an empty answer alone would hide.
void show_internal_error(LspServer& server, const std::string& difference) {
  // Without an id this is a notification, so the client sends no reply. It is written before the
  // handler returns its own answer.
  lsp_write_message(server.outgoing,
                    json_out_object_from_pairs({
                        {"jsonrpc", JsonOut::string("2.0")},
                        {"method", JsonOut::string("window/showMessage")},
                        {"params", json_out_object_from_pairs({
                                       {"type", JsonOut::integer(kMessageTypeError)},
                                       {"message", JsonOut::string("内部错误：格式化的结果与原文不符（" + difference +
                                                                   "），没有改动文档")},
                                   })},
                    }));
}

// The edits that format the document at uri: empty, or one replacing it all.
// A text that does not tokenize gets none; so does one whose result the
// formatter refused, which the formatting request (`tell`) also shows.
JsonOut::Array formatting_edits(LspServer& server, const std::string& uri, bool tell) {
  JsonOut::Array edits;
  const Document* document = server.find_document(uri);
  if (!document) return edits;
  const std::string& text = document->text();
  auto formatted = format_source_text(text, kLspFormatIndentWidth);
  if (!formatted) {
    // Text that does not tokenize stays silent here; other failures are reported, and only when
    // tell is set.
    if (tell && !formatted.error().lexical) show_internal_error(server, formatted.error().internal);
    return edits;
  }
  if (formatted.value() == text) return edits;
  // The range must be measured on the old text, since that is what the client replaces; the new
  // text may have another number of lines.
  const LspPosition end = end_position(text);
  edits.push_back(json_out_object_from_pairs({
      {"range", make_range_json(0, 0, end.line, end.character)},
      {"newText", JsonOut::string(formatted.take())},
  }));
  return edits;
}

bool before(const LspPosition& a, const LspPosition& b) noexcept {
  return a.line < b.line || (a.line == b.line && a.character < b.character);
}

// Whether the request range touches the fix's range: an empty request range
// must lie within it (ends included), any other must overlap it.
bool ranges_touch(const LspRange& request, const LspRange& fix) noexcept {
  const bool empty = request.start.line == request.end.line && request.start.character == request.end.character;
  // For a fix from 2:4 to 2:7, a cursor at 2:7 touches it and one at 2:8 does not.
  if (empty) return !before(request.start, fix.start) && !before(fix.end, request.start);
  // Ranges that only meet at an end count too: 2:7 to 2:9 touches that same fix.
  return !before(request.end, fix.start) && !before(fix.end, request.start);
}

}  // namespace

JsonOut handle_formatting(LspServer& server, const Json& params) {
  return JsonOut::array(formatting_edits(server, get_text_document_uri(params), true));
}

JsonOut handle_code_action(LspServer& server, const Json& params) {
  JsonOut::Array actions;
  const std::string uri = get_text_document_uri(params);
  const Document* document = server.find_document(uri);
  if (!document) return JsonOut::array(std::move(actions));

  std::optional<LspRange> request_range;
  if (const Json* range = params.find("range")) {
    // A range that is present but no object still sets request_range, read from two null pointers;
    // find is called only on an object.
    const bool object = range->is_obj();
    request_range = LspRange{read_lsp_position(object ? range->find("start") : nullptr),
                             read_lsp_position(object ? range->find("end") : nullptr)};
  }
  // Entries that are not strings are dropped; if none remain, the request counts as unrestricted.
  std::vector<std::string_view> only;
  if (const Json* context = params.find("context"); context && context->is_obj()) {
    if (const Json* kinds = context->find("only"); kinds && kinds->is_arr())
      for (const Json& kind : kinds->as_arr())
        if (kind.is_str()) only.push_back(kind.as_str());
  }
  auto offered = [&](std::string_view kind) {
    return only.empty() || std::find(only.begin(), only.end(), kind) != only.end();
  };

  if (offered("quickfix")) {
    for (const QuickFix& fix : document->fixes()) {
      // Skips only when both ranges exist: a fix without one is offered at any cursor place.
      if (request_range && fix.range && !ranges_touch(*request_range, *fix.range)) continue;
      JsonOut range = fix.range ? make_range_json(fix.range->start.line, fix.range->start.character,
                                                  fix.range->end.line, fix.range->end.character)
                                : JsonOut::null();
      JsonOut::Array edits;
      edits.push_back(json_out_object_from_pairs({{"range", std::move(range)},
                                                  {"newText", JsonOut::string(fix.new_text)}}));
      actions.push_back(json_out_object_from_pairs({
          {"title", JsonOut::string("改成「" + fix.new_text + "」")},
          {"kind", JsonOut::string("quickfix")},
          {"isPreferred", JsonOut::boolean(true)},
          {"edit", workspace_edit_json(uri, std::move(edits))},
      }));
    }
  }
  if (offered("source.format")) {
    // With tell false a refused result simply leaves the action out, with no message in the
    // editor.
    JsonOut::Array edits = formatting_edits(server, uri, false);
    if (!edits.empty())
      actions.push_back(json_out_object_from_pairs({
          {"title", JsonOut::string("格式化本文档")},
          {"kind", JsonOut::string("source.format")},
          {"edit", workspace_edit_json(uri, std::move(edits))},
      }));
  }
  return JsonOut::array(std::move(actions));
}

}  // namespace tovik
