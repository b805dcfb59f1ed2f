#include "stdlib/path_text.h"

#include <algorithm>
#include <vector>

#include "support/files/path_text.h"

namespace tovik {

namespace {

// The pieces joined by single "/", with one in front when absolute; "/" or
// "." when there are none.
std::string join_pieces(const std::vector<std::string_view>& pieces, bool absolute) {
  if (pieces.empty()) return absolute ? "/" : ".";
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (absolute || i > 0) out += '/';
    out += pieces[i];
  }
  return out;
}

}  // namespace

std::string join_file_path(std::span<const std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!part.empty() && (part[0] == '/' || joined.empty())) {
      joined = part;
      continue;
    }
    // Nothing joined yet gets no separator: an empty first part must not
    // turn the path into an absolute one.
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  return join_pieces(path_components(joined), !joined.empty() && joined[0] == '/');
}

std::string join_path_parts(std::span<const std::string> parts) {
  std::vector<std::string_view> pieces;
  bool absolute = false;
  for (const std::string& part : parts) {
    std::string_view rest = part;
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) {
      pieces.clear();
      absolute = true;
      rest.remove_prefix(1);
    }
    for (std::string_view piece : path_components(rest)) pieces.push_back(piece);
  }
  return join_pieces(pieces, absolute);
}

std::string path_last_component(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  while (!text.empty() && text.back() == '/') text.pop_back();
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string_view path_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

std::string path_stem(std::string_view path) {
  std::string name = path_last_component(path);
  name.resize(name.size() - path_extension(name).size());
  return name;
}

std::string parent_path_text(std::string_view path) {
  // The end offset of every component: the root, then each name, ".." or
  // leading "." (a "." anywhere else is no component).
  struct Component {
    size_t end;
    bool root;
  };
  std::vector<Component> components;
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    components.push_back({1, true});
    pos = 1;
  }
  bool first = components.empty();
  while (pos < path.size()) {
    if (path[pos] == '/') {
      ++pos;
      continue;
    }
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (first || path.substr(pos, end - pos) != ".") components.push_back({end, false});
    first = false;
    pos = end;
  }
  if (components.empty() || components.back().root) return ".";
  components.pop_back();
  if (components.empty()) return ".";
  std::string parent(path.substr(0, components.back().end));
  std::replace(parent.begin(), parent.end(), '\\', '/');
  return parent;
}

std::string absolute_path_text(std::string_view path, std::string_view working_dir) {
  // The base: "//" kept as it stands, the root, or the working directory.
  std::string_view base = working_dir;
  if (path.starts_with('/')) base = path.starts_with("//") && !path.starts_with("///") ? "//" : "/";
  std::string out(base);
  for (std::string_view piece : path_components(path)) {
    if (out.empty() || out.back() != '/') out += '/';
    out += piece;
  }
  if (path.ends_with('/') && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

}  // namespace tovik
