/*
 * Writes a syntax tree, or one value of it, as indented text, appending everything to one string
 * that the public functions create and return. print_value and print_node call each other down the
 * tree: print_value writes the indentation and hands a node on, print_node continues from wherever
 * the output stands, and append_leaf ends the descent. Line breaks go before a line rather than
 * after it.
 */
#include "frontend/ast/ast_dump.h"

#include "support/text/float_text.h"

namespace tovik {

namespace {

void indent(std::string& out, size_t depth) { out.append(2 * depth, ' '); }

void append_quoted(std::string& out, const std::string& text) {
  // A text with an apostrophe and no double quote is put in double quotes and needs no escape; one
  // with both kinds keeps apostrophes outside and escapes those inside.
  const bool has_apostrophe = text.find('\'') != std::string::npos;
  const bool has_double = text.find('"') != std::string::npos;
  const char quote = has_apostrophe && !has_double ? '"' : '\'';
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back(quote);
  for (char ch : text) {
    // Unsigned, so that the bytes of non-ASCII UTF-8 text compare above 0x7F and pass through
    // unchanged; a signed char would make them negative and send them to the hex branch.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out.append("\\t"); continue;
      case '\n': out.append("\\n"); continue;
      case '\r': out.append("\\r"); continue;
      case '\\': out.append("\\\\"); continue;
      default: break;
    }
    if (ch == quote) {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c == 0x7F) {
      // Two hex digits, high half first: byte 0x1B becomes \x1b.
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back(quote);
}

void append_leaf(std::string& out, const AstValue& v) {
  switch (v.tag()) {
    case AstValue::Tag::Null: out.append("None"); break;
    case AstValue::Tag::Bool: out.append(v.as_bool() ? "True" : "False"); break;
    case AstValue::Tag::Int: out.append(std::to_string(v.as_int())); break;
    case AstValue::Tag::BigInt: out.append(v.as_big_int()); break;
    case AstValue::Tag::Float: out.append(float_to_repr_string(v.as_float())); break;
    case AstValue::Tag::Str: append_quoted(out, v.as_str()); break;
    case AstValue::Tag::List:
    case AstValue::Tag::Node: break;
  }
}

void print_value(std::string& out, const AstValue& v, size_t depth);

// A node at `depth`; its first line is not indented (the caller has placed it).
void print_node(std::string& out, const AstNode& node, size_t depth) {
  out.append(node_kind_name(node.kind));
  out.push_back('(');
  bool any = false;
  auto begin_line = [&] {
    out.push_back('\n');
    indent(out, depth + 1);
    any = true;
  };
  for (const AstField& f : node.fields) {
    if (f.key == FieldKey::Line || f.key == FieldKey::Col) continue;
    begin_line();
    out.append(field_key_name(f.key));
    if (const AstNode* child = f.value.node_if()) {
      out.append(": ");
      // The child starts on the key's line, yet takes depth + 1 so that its closing parenthesis
      // lines up with that key.
      print_node(out, *child, depth + 1);
    } else if (const AstList* items = f.value.list_if()) {
      if (items->empty()) {
        out.append(": list()");
        continue;
      }
      out.push_back(':');
      for (const AstValue& item : *items) {
        out.push_back('\n');
        print_value(out, item, depth + 1);
      }
    } else {
      out.append(": ");
      append_leaf(out, f.value);
    }
  }
  if (node.super_ok) {
    begin_line();
    out.append("_super_ok: True");
  }
  // A node that printed no field closes on the same line, as in Break().
  if (any) {
    out.push_back('\n');
    indent(out, depth);
  }
  out.push_back(')');
}

// Lists have no brackets of their own: a list within a list is flattened to the same depth, and an
// empty one adds nothing.
void print_value(std::string& out, const AstValue& v, size_t depth) {
  if (const AstList* items = v.list_if()) {
    for (size_t i = 0; i < items->size(); ++i) {
      if (i > 0) out.push_back('\n');
      print_value(out, (*items)[i], depth);
    }
    return;
  }
  indent(out, depth);
  if (const AstNode* node = v.node_if()) {
    print_node(out, *node, depth);
  } else {
    append_leaf(out, v);
  }
}

}  // namespace

std::string print_ast_text(const AstValue& value, size_t depth) {
  std::string out;
  print_value(out, value, depth);
  return out;
}

std::string print_ast_text(const AstNode& node, size_t depth) {
  std::string out;
  // print_node leaves its first line unindented, so the indentation must come first.
  indent(out, depth);
  print_node(out, node, depth);
  return out;
}

std::string ast_leaf_text(const AstValue& value) {
  std::string out;
  append_leaf(out, value);
  return out;
}

}  // namespace tovik
