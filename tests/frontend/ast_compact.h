// A one-line text of a syntax tree for table tests:
//   Assign(target=Name:甲, op='=', value=BinOp(left=Num:1, op='+', right=Num:2))
// Name, Num and Str nodes shorten to Kind:value; a marked 超 is Name!:超.
// With positions, every node kind is followed by @line:col.
#pragma once

#include <string>

#include "frontend/ast/ast.h"
#include "frontend/ast/ast_dump.h"
#include "frontend/parse/parse.h"

namespace tovik::testing {

inline void compact_into(std::string& out, const AstValue& v, bool positions);

inline void compact_node_into(std::string& out, const AstNode& n, bool positions) {
  out.append(node_kind_name(n.kind));
  if (n.super_ok) out.push_back('!');
  if (positions) {
    out.push_back('@');
    out.append(std::to_string(ast_node_line(n)));
    out.push_back(':');
    out.append(std::to_string(ast_node_col(n)));
  }
  const bool leaf = n.kind == NodeKind::Name || n.kind == NodeKind::Num || n.kind == NodeKind::Str;
  if (leaf && n.fields.size() == 3) {
    out.push_back(':');
    const AstValue& v = n.fields[2].value;
    if (n.kind == NodeKind::Name && v.is_str())
      out.append(v.as_str());
    else
      compact_into(out, v, positions);
    return;
  }
  if (n.fields.size() <= 2) return;
  out.push_back('(');
  bool first = true;
  for (const AstField& f : n.fields) {
    if (f.key == FieldKey::Line || f.key == FieldKey::Col) continue;
    if (!first) out.append(", ");
    first = false;
    out.append(field_key_name(f.key));
    out.push_back('=');
    compact_into(out, f.value, positions);
  }
  out.push_back(')');
}

inline void compact_into(std::string& out, const AstValue& v, bool positions) {
  if (const AstNode* n = v.node_if()) {
    compact_node_into(out, *n, positions);
  } else if (const AstList* items = v.list_if()) {
    out.push_back('[');
    for (size_t i = 0; i < items->size(); ++i) {
      if (i) out.append(", ");
      compact_into(out, (*items)[i], positions);
    }
    out.push_back(']');
  } else {
    out.append(ast_leaf_text(v));
  }
}

inline std::string compact(const AstValue& v, bool positions = false) {
  std::string out;
  compact_into(out, v, positions);
  return out;
}

// The body of the parsed program, statements joined by " ; ", or
// "error CODE line:col message" for a syntax error.
inline std::string parse_compact(std::string_view source, bool positions = false) {
  auto r = parse_source(source, "<测试>");
  if (!r) {
    const SyntaxError& e = r.error();
    return "error " + std::string(e.code()) + " " + std::to_string(e.line) + ":" + std::to_string(e.col) + " " +
           e.message;
  }
  std::string out;
  const AstValue* body = ast_field_get(r.value(), FieldKey::Body);
  for (const AstValue& s : body->as_list()) {
    if (!out.empty()) out.append(" ; ");
    compact_into(out, s, positions);
  }
  return out;
}

}  // namespace tovik::testing
