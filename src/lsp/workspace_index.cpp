/*
 * Gathers the symbols of the source files under the workspace root, parsing a file again only when
 * its modification time differs from the cached one. Paths from the walk are sorted, filtered and
 * checked on disk, then looked up in the server's cache by their decoded text. Symbols come from
 * the files on disk; the text of open documents plays no part here. The last two functions turn a
 * symbol into its JSON item and test such an item against a query.
 */
#include "lsp/workspace_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "io/io.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "frontend/parse/parse.h"
#include "support/files/path_text.h"
#include "support/text/line_ends.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"
#include "tools/source_files.h"

namespace tovik {

namespace {

// Files under .tovik or node_modules anywhere, or inside a hidden directory
// below the root, are not indexed.
bool excluded_from_index(std::string_view root, std::string_view path_text) {
  std::vector<std::string_view> parts = path_components(path_text);
  for (std::string_view part : parts)
    if (part == ".tovik" || part == "node_modules") return true;
  std::vector<std::string_view> root_parts = path_components(root);
  // Whole components are compared, so /a/project does not count as lying under /a/proj. Under the
  // root, the hidden check starts after the root's own parts: a workspace at /home/.work is still
  // indexed.
  bool under_root = root_parts.size() <= parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin());
  size_t first = under_root ? root_parts.size() : 0;
  // The last component is the file name and is left out: a leading dot excludes directories only.
  for (size_t i = first; i + 1 < parts.size(); ++i)
    if (parts[i].starts_with('.') && parts[i] != "." && parts[i] != "..") return true;
  return false;
}

// The folders below the root whose files the index leaves out, refused
// already by the walk: a directory that is also reachable through such a
// folder is then listed under a route that is indexed.
bool skipped_by_index(std::string_view name) {
  return name == "node_modules" || name.starts_with('.');
}

CachedFileSymbols read_file_symbols(const std::string& path, const std::string& path_text) {
  CachedFileSymbols read;
  auto text = read_closed_file_text(path);
  // A file that cannot be read or parsed gives empty lists, which the caller caches like any
  // others, so it is not tried again until its modification time changes.
  if (!text) return read;
  auto program = parse_source(text.value(), path_text);
  if (!program) return read;
  read.symbols = collect_file_symbols(program.value());
  const TextLines lines(text.value());
  read.symbol_lines.reserve(read.symbols.size());
  for (const FileSymbol& symbol : read.symbols)
    read.symbol_lines.emplace_back(lines[static_cast<int64_t>(symbol.line) - 1]);
  return read;
}

}  // namespace

Expected<std::string, FileReadError> read_closed_file_text(const std::string& path) {
  auto text = read_listed_text_file(path);
  if (text && text.value().starts_with(kByteOrderMark)) text.value().erase(0, kByteOrderMark.size());
  return text;
}

void sort_source_paths(std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(paths.size());
  for (std::string& path : paths) keyed.emplace_back(utf8::decode_lossy(path), std::move(path));
  // Different invalid bytes can decode to the same text; the stable sort keeps such paths in the
  // order they came.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < paths.size(); ++i) paths[i] = std::move(keyed[i].second);
}

std::vector<WorkspaceIndexEntry> build_workspace_index(LspServer& server) {
  std::vector<WorkspaceIndexEntry> entries;
  if (!server.root) return entries;
  const std::string& root = *server.root;
  struct stat info;
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return entries;

  std::vector<std::string> paths;
  collect_source_files(root, paths, skipped_by_index);
  sort_source_paths(paths);
  const std::string root_text = utf8::decode_lossy(root);
  size_t indexed = 0;
  for (const std::string& path : paths) {
    // Only files that pass the filters below count towards the limit, and since the paths are
    // sorted, the first ones in that order are kept.
    if (indexed == kWorkspaceIndexMaxFiles) break;
    std::string path_text = utf8::decode_lossy(path);
    if (excluded_from_index(root_text, path_text)) continue;
    if (::stat(path.c_str(), &info) != 0 || static_cast<uint64_t>(info.st_size) > kWorkspaceIndexMaxFileBytes) continue;
    ++indexed;
    // Taken before the file is read: if it is written to in between, the newer time differs from
    // the stored one and the next build reads it again.
    std::optional<FileTime> modified = FileTime{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};

    auto cached = server.workspace_index.find(path_text);
    if (cached == server.workspace_index.end() || cached->second.modified != modified) {
      CachedFileSymbols read = read_file_symbols(path, path_text);
      read.modified = modified;
      cached = server.workspace_index.insert_or_assign(path_text, std::move(read)).first;
    }
    entries.push_back({std::move(path_text), cached->second.symbols, cached->second.symbol_lines});
  }
  return entries;
}

JsonOut symbol_information_json(const FileSymbol& symbol, std::string_view uri, std::string_view line_text) {
  int64_t line = std::max<int64_t>(static_cast<int64_t>(symbol.line) - 1, 0);
  int64_t start = std::max<int64_t>(static_cast<int64_t>(symbol.col) - 1, 0);
  // Counted in characters, not bytes: a three-character name at column 5 runs from 4 to 7, even
  // where it takes nine bytes.
  int64_t end = start + static_cast<int64_t>(utf8::char_count(symbol.name));
  return json_out_object_from_pairs({
      {"name", JsonOut::string(symbol.name)},
      {"kind", JsonOut::integer(symbol.kind)},
      {"containerName", JsonOut::string(symbol.container.value_or(""))},
      {"location", json_out_object_from_pairs({
                       {"uri", JsonOut::string(std::string(uri))},
                       {"range", line_columns_range_json(line_text, line, start, end)},
                   })},
  });
}

// Only the item's name is lowered, so the query must arrive in lower case to match letters; an
// empty query matches any item whose name is a string.
bool workspace_symbol_matches(std::string_view query, const JsonOut& item) {
  if (item.kind() != JsonOut::Kind::Obj) return false;
  for (const JsonOutMember& member : item.as_obj()) {
    if (member.key != "name") continue;
    if (member.value.kind() != JsonOut::Kind::Str) return false;
    return utf8_to_lower(member.value.as_str()).find(query) != std::string::npos;
  }
  return false;
}

}  // namespace tovik
