/*
 * Converts a syntax tree to Json values and, for a whole tree, to text. ast_node_to_json and
 * json_field_value_to_json recurse into each other, so the conversion goes as deep as the tree
 * nests. ast_json_depth measures that nesting without building any Json, and descends no further
 * than the bound it is given.
 */
#include "frontend/ast/ast_json.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "support/json/json_out.h"

namespace tovik {

namespace {

// An optionally signed run of decimal digits that fits in signed 128 bits.
std::optional<__int128> decimal_int128(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  // An empty text or a lone sign holds no digits and is no number.
  if (i == text.size()) return std::nullopt;
  __int128 n = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Accumulate towards the sign so that the most negative value fits.
    const int digit = c - '0';
    // Either overflow ends the parse without a value rather than wrapping. For "-12", n runs 0,
    // -1, -12.
    if (__builtin_mul_overflow(n, 10, &n)) return std::nullopt;
    if (negative ? __builtin_sub_overflow(n, digit, &n) : __builtin_add_overflow(n, digit, &n)) return std::nullopt;
  }
  return n;
}

}  // namespace

Json json_field_value_to_json(const AstValue& value) {
  switch (value.tag()) {
    case AstValue::Tag::Null: return Json::null();
    case AstValue::Tag::Bool: return Json::boolean(value.as_bool());
    case AstValue::Tag::Int: return Json::integer(value.as_int());
    case AstValue::Tag::BigInt: {
      // The integer drops the spelling, so "+007" becomes 7; only the string fallback keeps the
      // text as written.
      if (auto n = decimal_int128(value.as_big_int())) return Json::integer(*n);
      return Json::string(value.as_big_int());
    }
    case AstValue::Tag::Float: return Json::number(value.as_float());
    case AstValue::Tag::Str: return Json::string(value.as_str());
    case AstValue::Tag::List: {
      std::vector<Json> items;
      items.reserve(value.as_list().size());
      for (const AstValue& item : value.as_list()) items.push_back(json_field_value_to_json(item));
      return Json::array(std::move(items));
    }
    case AstValue::Tag::Node: return ast_node_to_json(value.as_node());
  }
  return Json::null();
}

uint32_t ast_json_depth(const AstValue& value, uint32_t most) {
  // `most` is the number of levels left. At 0 a node or list counts as 1 unopened, which yields
  // most + 1 at the top: with most = 1, a node holding a list gives 1 + 1 = 2, whatever the list
  // holds.
  if (most == 0) return value.node_if() || value.list_if() ? 1 : 0;
  uint32_t inner = 0;
  if (const AstNode* node = value.node_if()) {
    for (const AstField& f : node->fields) inner = std::max(inner, ast_json_depth(f.value, most - 1));
  } else if (const AstList* items = value.list_if()) {
    for (const AstValue& item : *items) inner = std::max(inner, ast_json_depth(item, most - 1));
  } else {
    return 0;
  }
  return inner + 1;
}

Json ast_node_to_json(const AstNode& node) {
  std::vector<JsonMember> members;
  members.reserve(node.fields.size() + 2);
  members.push_back({JsonKey("类型"), Json::string(node_kind_name(node.kind))});
  for (const AstField& f : node.fields)
    members.push_back({JsonKey(field_key_name(f.key)), json_field_value_to_json(f.value)});
  // Written only when set, so a missing key means false.
  if (node.super_ok) members.push_back({JsonKey("_super_ok"), Json::boolean(true)});
  return Json::object(std::move(members));
}

std::string ast_tree_document(const AstNode& node) {
  return json_out_to_text(json_to_json_out(ast_node_to_json(node)), NonFiniteOut::OverflowingNumber);
}

}  // namespace tovik
