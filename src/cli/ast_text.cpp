/*
 * Renders a syntax tree as indented text through mutual recursion: print_ast_text frames a node,
 * field_line writes one of its fields, and nested nodes and lists lead back to print_ast_text one
 * level deeper. The returned text carries its own indent but no final line feed, so whoever joins
 * the pieces adds the separators.
 */
#include "cli/ast_text.h"

#include <string_view>

#include "support/float_text.h"

namespace tovik {

namespace {

// The apostrophe unless the text holds one and no double quote.
std::string quote_text(std::string_view text) {
  bool has_apostrophe = text.find('\'') != std::string_view::npos;
  bool has_double = text.find('"') != std::string_view::npos;
  // A text holding both kinds of quote keeps the apostrophe and escapes it: a'b"c becomes
  // 'a\'b"c'.
  char quote = has_apostrophe && !has_double ? '"' : '\'';
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else if (ch == quote) (out += '\\') += quote;
    else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;  // bytes of non-ASCII characters pass unchanged
    }
  }
  out += quote;
  return out;
}

std::string_view trim_blank(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

void append_list(std::string& out, const AstList& items, size_t depth) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += '\n';
    out += print_ast_text(items[i], depth);
  }
}

std::string field_line(const AstField& field, size_t depth) {
  std::string line(field_key_name(field.key));
  const AstValue& v = field.value;
  if (v.is_node()) {
    line += ": ";
    // The nested node arrives with its own indent, which must go so that its kind name follows the
    // colon. Its later lines keep theirs: under a root at depth 0, the inner fields stand at
    // column 4 and the closing parenthesis at column 2.
    line += trim_blank(print_ast_text(v, depth + 1));
  } else if (v.is_list()) {
    if (v.as_list().empty()) {
      line += ": list()";
    } else {
      line += ":\n";
      // Elements keep their indent because add_line indents only the first line of a field. They
      // line up with the field's name, both at column 2 under a root at depth 0.
      append_list(line, v.as_list(), depth + 1);
    }
  } else {
    line += ": ";
    line += ast_leaf_text(v);
  }
  return line;
}

}  // namespace

std::string ast_leaf_text(const AstValue& value) {
  switch (value.tag()) {
    case AstValue::Tag::Null: return "None";
    case AstValue::Tag::Bool: return value.as_bool() ? "True" : "False";
    case AstValue::Tag::Int: return std::to_string(value.as_int());
    case AstValue::Tag::BigInt: return value.as_big_int();
    case AstValue::Tag::Float: return float_to_repr_string(value.as_float());
    case AstValue::Tag::Str: return quote_text(value.as_str());
    case AstValue::Tag::List:
    case AstValue::Tag::Node: return {};
  }
  return {};
}

std::string print_ast_text(const AstValue& value, size_t depth) {
  std::string indent(2 * depth, ' ');
  if (value.is_list()) {
    std::string out;
    // A list adds no level of its own, so a list inside a list prints its elements at the same
    // depth.
    append_list(out, value.as_list(), depth);
    return out;
  }
  if (!value.is_node()) return indent + ast_leaf_text(value);

  const AstNode& node = value.as_node();
  std::string out = indent;
  out += node_kind_name(node.kind);
  out += '(';
  bool any = false;
  auto add_line = [&](std::string_view line) {
    out += '\n';
    out += indent;
    out += "  ";
    out += line;
    any = true;
  };
  for (const AstField& field : node.fields) {
    if (field.key == FieldKey::Line || field.key == FieldKey::Col) continue;
    add_line(field_line(field, depth));
  }
  if (node.super_ok) add_line("_super_ok: True");
  // A node without printed lines closes at once, as its kind name followed by ().
  if (any) {
    out += '\n';
    out += indent;
  }
  out += ')';
  return out;
}

}  // namespace tovik
