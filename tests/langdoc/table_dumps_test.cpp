// The --dump-* documents: each parses as JSON, and what it lists agrees with
// the live table it is made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builtins/builtin_table.h"
#include "frontend/lex/lexicon.h"
#include "langdoc/table_dumps.h"
#include "runtime/method_table.h"
#include "runtime/objects.h"
#include "services/check_symbols.h"
#include "stdlib/mod.h"
#include "support/json/json.h"
#include "tools/format_tables.h"

namespace tovik {
namespace {

// For the dumps that are written on a single line. The format tables span several lines and are
// parsed directly in their own test. A parse failure prints the whole text along with the error.
Json parse_dump(const std::string& text) {
  EXPECT_EQ(text.find('\n'), std::string::npos);
  JsonParseResult parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error() << "\n" << text;
  return parsed.take();
}

// Copies each text into a string of its own, so the result stays valid after a temporary document
// is gone, as when the result of parse_dump is passed straight in.
std::vector<std::string> texts_of(const Json& array) {
  std::vector<std::string> out;
  for (const Json& item : array.as_arr()) out.emplace_back(item.as_str());
  return out;
}

// Keys in the order the text writes them (the reader sorts its objects).
std::vector<std::string> top_level_keys(const std::string& text) {
  std::vector<std::string> keys;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') --depth;
    else if (c == '"') {
      // A string is skipped whole, so brackets inside it do not change the depth. It ends at the
      // next quote, so the text given here must have no escaped quotes.
      size_t end = text.find('"', i + 1);
      // A key is a string at depth 1 with a colon right after it. In {"a":["b"]} the string a runs
      // from 1 to 3 with the colon at 4 and is kept; b is at depth 2 and is not.
      if (depth == 1 && text[end + 1] == ':') keys.push_back(text.substr(i + 1, end - i - 1));
      i = end;
    }
  }
  return keys;
}

TEST(TableDumps, StdlibListsEachModulesNativeFunctionsSorted) {
  std::string text = dump_stdlib_json();
  Json doc = parse_dump(text);
  std::vector<std::string> registry;
  for (const StdlibModuleRow& row : stdlib_module_table()) registry.emplace_back(row.name);
  // The modules stay in the registry's order; only the functions within each module are sorted.
  EXPECT_EQ(top_level_keys(text), registry);

  for (const StdlibModuleRow& row : stdlib_module_table()) {
    std::vector<std::string> natives;
    NameMap members = build_module_members(row.name);
    for (const NameMap::Entry& e : members.entries())
      if (e.value.tag() == Tag::NativeFunction) natives.push_back(e.name);
    std::sort(natives.begin(), natives.end());
    EXPECT_EQ(texts_of(*doc.find(row.name)), natives) << row.name;
  }
}

TEST(TableDumps, MethodsInTheirTypesOrderWithNamesSorted) {
  std::string text = dump_methods_json();
  // The literal fixes the exact text, with no space after colons or commas. The loop below then
  // holds the same document to the live table, so a new method needs a change in both the table
  // and this text.
  EXPECT_EQ(text,
            R"({"列表":["包含","反转","弹出","归约","排序","排序按","插入","映射","清空","移除","索引","计数","过滤","追加"],)"
            R"("字典":["值","包含","合并","弹出","更新","清空","获取","键"],)"
            R"("文本":["包含","去空白","大写","小写","开头是","拆分","替换","查找","结尾是","转小数","转整数"],)"
            R"("集合":["丢弃","交集","包含","复制","对称差","差集","并集","添加","清空","移除","转列表"],)"
            R"("文件":["位置","关闭","写","写行","刷新","定位","读","读所有行","读行"],"小数":["绝对值","舍入","转文本"]})");
  Json doc = parse_dump(text);
  std::vector<std::string> types;
  for (const BuiltinMethodList& list : builtin_method_table) {
    types.emplace_back(list.document_name);
    // A copy is sorted, since the table has an order of its own: 追加 comes first among the list
    // methods on the language card and last here.
    std::vector<std::string> names(list.names.begin(), list.names.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(texts_of(*doc.find(list.document_name)), names);
  }
  EXPECT_EQ(top_level_keys(text), types);
}

TEST(TableDumps, BuiltinsAreThePublicFunctionNames) {
  std::string text = dump_builtins_json();
  EXPECT_EQ(text,
            R"(["位与","位取反","位异或","位或","反转","右移","字符","小数","左移","带下标","序数","总和","打印","打开","整数",)"
            R"("文本","断言","是实例","最大","最小","类型","精确","范围","超","输入","进入上下文","退出上下文","配对","长度","集合"])");
  // Equality with the sorted literal above also means that list_builtin_names gives its names in
  // that order.
  EXPECT_EQ(texts_of(parse_dump(text)), list_builtin_names());
  for (const char* absent : {"异常", "值错误", "$文本", "$造模块", "检查实参"})
    EXPECT_EQ(text.find(std::string("\"") + absent + "\""), std::string::npos) << absent;
}

TEST(TableDumps, CheckSymbolsAreTheCheckersSetsSorted) {
  // Built once and passed to the dump, so the text and the expected lists come from the same sets.
  CheckSymbols symbols = build_check_symbols();
  std::string text = dump_check_symbols_json(symbols);
  EXPECT_EQ(text.find(' '), std::string::npos);
  Json doc = parse_dump(text);
  EXPECT_EQ(top_level_keys(text), (std::vector<std::string>{"keywords", "builtins", "stdlib", "exceptions"}));
  // Copies a set in its own iteration order and does no sorting itself, so the dump has to follow
  // the order of the set.
  auto sorted = [](const TextSet& set) { return std::vector<std::string>(set.begin(), set.end()); };
  EXPECT_EQ(texts_of(*doc.find("keywords")), sorted(symbols.keywords));
  EXPECT_EQ(texts_of(*doc.find("builtins")), list_builtin_names());
  EXPECT_EQ(texts_of(*doc.find("stdlib")), sorted(symbols.stdlib));
  EXPECT_EQ(texts_of(*doc.find("exceptions")),
            (std::vector<std::string>{"值错误", "异常", "文件错误", "断言错误", "类型错误", "索引错误", "运行期错误", "键错误", "除零错误"}));
  // Literal sizes, because the comparisons above would also hold if a set and its dump had both
  // lost the same entries.
  EXPECT_EQ(symbols.keywords.size(), 36u);
  EXPECT_EQ(symbols.stdlib.size(), 25u);
}

TEST(TableDumps, FormatTablesOverTenLines) {
  std::string text = dump_format_tables_json();
  // Nine newlines part ten lines; the closing brace is the last character, with no newline after
  // it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
  JsonParseResult parsed = parse_json(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // Refers into `parsed`, which therefore has to live until the last comparison.
  const Json& doc = parsed.value();
  auto list = [](const auto& table) { return std::vector<std::string>(table.begin(), table.end()); };
  EXPECT_EQ(texts_of(*doc.find("no_space_before")), list(kNoSpaceBefore));
  EXPECT_EQ(texts_of(*doc.find("no_space_after")), list(kNoSpaceAfter));
  EXPECT_EQ(texts_of(*doc.find("binary_ops")), list(kBinaryOps));
  EXPECT_EQ(texts_of(*doc.find("sign_ops")), list(kSignOps));
  EXPECT_EQ(texts_of(*doc.find("assign_ops")), list(kAssignOps));
  EXPECT_EQ(texts_of(*doc.find("value_keywords")), list(kValueKeywords));
  // Checked in the text, not the parsed value, so the line break, the indent and the escaped
  // double quote are fixed too.
  EXPECT_NE(text.find("\n  \"triple_quotes\": [\"\\\"\",\"'\",\"‘\",\"“\",\"「\",\"『\"],\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n  \"paired\": [[\"‘\",\"’\"],[\"“\",\"”\"],[\"「\",\"」\"],[\"『\",\"』\"]]\n}")) << text;
}

TEST(TableDumps, ValueSizesAreThisBuildsRecords) {
  std::string text = dump_val_size_json();
  // Unlike the single-line dumps above, this one has a space after each colon and comma. The 16 is
  // fixed here as a literal, so a change in the size of Value fails even though the comparison
  // with sizeof below would follow it.
  EXPECT_TRUE(text.starts_with("{\"val\": 16, \"list_iter\": ")) << text;
  Json doc = parse_dump(text);
  EXPECT_EQ(doc.find("val")->as_int(), static_cast<__int128>(sizeof(Value)));
  EXPECT_EQ(doc.find("list_iter")->as_int(), static_cast<__int128>(sizeof(ListIteratorObject)));
  EXPECT_EQ(doc.find("func")->as_int(), static_cast<__int128>(sizeof(FunctionObject)));
  EXPECT_EQ(doc.find("class")->as_int(), static_cast<__int128>(sizeof(ClassObject)));
  EXPECT_EQ(doc.find("exc_value")->as_int(), static_cast<__int128>(sizeof(ExceptionObject)));
  // Compared as a whole list, so module_payload, whose size is not compared above, is still held
  // to its place.
  EXPECT_EQ(top_level_keys(text),
            (std::vector<std::string>{"val", "list_iter", "func", "class", "module_payload", "exc_value"}));
}

}  // namespace
}  // namespace tovik
