/*
 * Turns the editor's open, change and close notifications into updates of the document store, and
 * publishes diagnostics after each one that takes effect. Opening stores a fresh Document, and
 * changing runs the edits through an EditBuffer and puts the result back. Both then go through
 * analyze_document_and_publish, so the text must be in the store before that call.
 */
#include "lsp/document_sync.h"

#include <algorithm>
#include <optional>
#include <string>

#include "lsp/diagnostics.h"
#include "lsp/edit_buffer.h"
#include "lsp/params.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "support/json/json.h"

namespace tovik {

namespace {

std::optional<Json> optional_clone(const Json* value) {
  if (!value) return std::nullopt;
  return value->clone();
}

}  // namespace

// Opening a uri that is already stored replaces its Document whole, so the old version and
// analysis go with it.
JsonOut handle_did_open(LspServer& server, const Json& params) {
  const Json* document = params.find("textDocument");
  if (!document) return JsonOut::null();
  std::string uri = std::string(param_text(document->find("uri")));
  // The analysis fills in the tokens when the text tokenizes.
  server.documents.insert_or_assign(
      uri, Document(std::string(param_text(document->find("text"))), optional_clone(document->find("version"))));
  analyze_document_and_publish(server, uri);
  return JsonOut::null();
}

JsonOut handle_did_change(LspServer& server, const Json& params) {
  std::string uri = get_text_document_uri(params);
  const Json* changes = params.find("contentChanges");
  Document* document = server.find_document(uri);
  if (!document || !changes || !changes->is_arr() || changes->as_arr().empty()) return JsonOut::null();

  std::optional<Json> version;
  if (const Json* text_document = params.find("textDocument"))
    version = optional_clone(text_document->find("version"));
  std::optional<int64_t> stored = param_i64(document->version() ? &*document->version() : nullptr);
  std::optional<int64_t> incoming = param_i64(version ? &*version : nullptr);
  // Dropped while the document is still untouched: with 5 stored, an incoming 5 or 4 stops here
  // and 6 goes on. When either side has no version there is nothing to compare, and the change
  // applies.
  if (stored && incoming && *incoming <= *stored) return JsonOut::null();

  // Each change applies to the text the one before it left.
  EditBuffer buffer(std::move(document->text()));
  // From here until take() the document's own text is moved out, so the loop skips a malformed
  // entry instead of returning.
  for (const Json& change : changes->as_arr()) {
    const Json* text = change.find("text");
    if (!text || !text->is_str()) continue;
    if (const Json* range = change.find("range")) {
      buffer.replace(read_lsp_position(range->find("start")), read_lsp_position(range->find("end")), text->as_str());
    } else {
      buffer.assign(std::string(text->as_str()));
    }
  }
  document->text() = buffer.take();
  document->set_version(std::move(version));
  analyze_document_and_publish(server, uri);
  return JsonOut::null();
}

JsonOut handle_did_close(LspServer& server, const Json& params) {
  std::string uri = get_text_document_uri(params);
  server.documents.erase(uri);
  // A published list replaces the one the editor holds for that uri, so the empty array clears the
  // closed document's marks.
  lsp_publish_diagnostics_message(
      server, json_out_object_from_pairs({{"uri", JsonOut::string(uri)}, {"diagnostics", JsonOut::array()}}));
  return JsonOut::null();
}

}  // namespace tovik
