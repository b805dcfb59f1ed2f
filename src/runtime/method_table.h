// The method names of the six built-in value kinds that have methods.
//
// This is the one list of them: get_attribute binds exactly these names, the
// built-in method dispatcher implements exactly these, and the table dumps,
// the language card, the language document and completion print them in this
// order (rows and names alike). Changing a name here changes it everywhere.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "runtime/value.h"

namespace tovik {

struct BuiltinMethodList {
  Tag receiver;
  std::string_view label;          // the type name used in messages: 列表, 精确小数, ...
  std::string_view document_name;  // the name printed by the documents (小数 for 精确小数)
  std::span<const std::string_view> names;
};

namespace method_names {
inline constexpr std::array<std::string_view, 14> kList = {
    "追加", "插入", "移除", "弹出", "排序", "反转", "清空", "索引", "计数", "包含", "映射", "过滤", "排序按", "归约",
};
inline constexpr std::array<std::string_view, 8> kDict = {
    "获取", "键", "值", "包含", "更新", "合并", "弹出", "清空",
};
inline constexpr std::array<std::string_view, 11> kText = {
    "拆分", "替换", "查找", "大写", "小写", "去空白", "开头是", "结尾是", "包含", "转整数", "转小数",
};
inline constexpr std::array<std::string_view, 11> kSet = {
    "添加", "移除", "丢弃", "包含", "并集", "交集", "差集", "对称差", "清空", "转列表", "复制",
};
inline constexpr std::array<std::string_view, 9> kFile = {
    "读", "读行", "读所有行", "写", "写行", "关闭", "刷新", "位置", "定位",
};
inline constexpr std::array<std::string_view, 3> kDecimal = {
    "舍入", "绝对值", "转文本",
};
}  // namespace method_names

inline constexpr std::array<BuiltinMethodList, 6> builtin_method_table = {{
    {Tag::List, "列表", "列表", method_names::kList},
    {Tag::Dict, "字典", "字典", method_names::kDict},
    {Tag::Text, "文本", "文本", method_names::kText},
    {Tag::Set, "集合", "集合", method_names::kSet},
    {Tag::File, "文件", "文件", method_names::kFile},
    {Tag::Decimal, "精确小数", "小数", method_names::kDecimal},
}};

// The method list of a receiver kind, or null for kinds without methods.
constexpr const BuiltinMethodList* builtin_methods_for(Tag receiver) noexcept {
  for (const auto& row : builtin_method_table)
    if (row.receiver == receiver) return &row;
  return nullptr;
}

constexpr bool is_builtin_method(const BuiltinMethodList& list, std::string_view name) noexcept {
  for (std::string_view n : list.names)
    if (n == name) return true;
  return false;
}

}  // namespace tovik
