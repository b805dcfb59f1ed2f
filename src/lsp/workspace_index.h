// The workspace index: the file symbols of the `.tvk` files under the
// workspace root, for workspace symbols and cross-file go to definition.
//
// There is no standing index: every request that needs one calls
// build_workspace_index, which scans the tree afresh (so new, moved and
// deleted files are seen at once) and re-reads only the files whose
// modification time changed since the last scan. Limits keep a scan cheap
// on a large tree: at most kWorkspaceIndexMaxFiles files, none larger than
// kWorkspaceIndexMaxFileBytes, and nothing under `.tovik`, `node_modules` or
// a hidden directory below the root. The paths are sorted before the cap is
// applied, so an unchanged tree always gives the same files.
//
// The files are found by collect_source_files (tools/source_files.h), which
// follows symbolic links but enters each directory once, so neither a link
// back to an ancestor nor a tree of folders linking twice to the next one
// can make the scan loop or take exponential time. The walk already keeps
// out of the folders the index leaves out. A listed file is read with
// read_closed_file_text, below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "io/io.h"
#include "lsp/file_symbols.h"
#include "support/json/json_out.h"

namespace tovik {

struct LspServer;

inline constexpr size_t kWorkspaceIndexMaxFiles = 400;
inline constexpr uint64_t kWorkspaceIndexMaxFileBytes = 524288;

struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

// What the cache keeps of one file: its symbols, the text of each symbol's
// line (parallel to symbols, for the UTF-16 columns of its range) and the
// modification time it was read at.
struct CachedFileSymbols {
  std::vector<FileSymbol> symbols;
  std::vector<std::string> symbol_lines;
  std::optional<FileTime> modified;
};
using WorkspaceIndexCache = std::unordered_map<std::string, CachedFileSymbols>;

// One indexed file. The two lists are the cache's own (server.workspace_index),
// not copies: they stay valid until the next scan.
struct WorkspaceIndexEntry {
  std::string path;  // invalid UTF-8 replaced by U+FFFD
  const std::vector<FileSymbol>& symbols;  // empty when the file could not be read or parsed
  const std::vector<std::string>& symbol_lines;
};

// The one road by which the server reads a file from disk: the text of a
// file no editor holds open, as an editor shows it once opened, so that
// every place the server names in it (definitions, workspace symbols) is
// the place the editor selects. Editors read a leading byte-order mark as
// the file's encoding, not as a character of its text, so it is dropped;
// a text an editor sent keeps the mark it was sent with, which that editor
// counts (lsp/positions.h). Line ends stay as they are: the editor and the
// server both end lines at an LF, a CR LF pair and a lone CR. The file is
// read with read_listed_text_file (io/io.h): one swapped for a pipe since
// the walk is refused instead of hanging the server, which has one thread.
Expected<std::string, FileReadError> read_closed_file_text(const std::string& path);

// Sorts paths by their text (invalid UTF-8 replaced), bytewise.
void sort_source_paths(std::vector<std::string>& paths);

// The index of the files under server.root; updates server.workspace_index.
std::vector<WorkspaceIndexEntry> build_workspace_index(LspServer& server);

// The LSP SymbolInformation of a symbol of the document at uri, whose
// symbol line has the given text.
JsonOut symbol_information_json(const FileSymbol& symbol, std::string_view uri, std::string_view line_text);

// The workspace/symbol filter: the item's "name" lower-cased contains the
// query (already trimmed and lower-cased); an empty query matches any item
// that has a text name.
bool workspace_symbol_matches(std::string_view query, const JsonOut& item);

}  // namespace tovik
