// The language description document: the machine-readable account of the
// language for tools and AI agents (--lang-spec, --dump-lang-spec).
//
// The document is assembled from the tables the rest of the system runs on
// (keyword, builtin and operator documentation, the method table, the
// standard-library rows, the error catalogue, the checker's codes), never
// from copies, so it cannot drift from what the tool does. Its members come
// in a fixed order: version, keywords, operators, builtins, methods, stdlib,
// exceptions, error_codes, check_codes, python_equiv.
//
// The fingerprint (content_hash) is the first 8 hex digits of the SHA-256 of
// the members' canonical text, whose object keys are sorted: it depends on
// every text of every table and on nothing else, not on the order members
// were added in, and it never covers itself. The language card shows it, so
// a card and a document agree exactly when their fingerprints do.
#pragma once

#include <string>

#include "support/json/json_out.h"

namespace tovik {

// The members of the document, without content_hash.
JsonOut::Object build_lang_description();

// The 8-character fingerprint of the members.
std::string lang_description_hash(const JsonOut::Object& members);

// The indented document with content_hash as its last member, without a
// trailing line feed.
std::string dump_lang_description_json();

}  // namespace tovik
