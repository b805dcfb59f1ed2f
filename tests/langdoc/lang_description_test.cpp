// The language description document against the live tables: it parses,
// its members come in their order, and every list has as many entries as
// the table it is made from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/builtin_table.h"
#include "langdoc/doc_tables.h"
#include "langdoc/lang_description.h"
#include "langdoc/stdlib_docs.h"
#include "contract/error_catalog.h"
#include "runtime/method_table.h"
#include "stdlib/mod.h"
#include "support/json/json.h"
#include "tools/checker.h"

namespace tovik {
namespace {

Json parsed_document() {
  JsonParseResult parsed = parse_json(dump_lang_description_json());
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.take();
}

// Counts the entries of an array or the members of an object. A missing member or a plain value
// gives the largest size_t, which matches no table's size, so the comparison fails with a message.
// Returning 0 instead would let a missing member pass for an empty list.
size_t size_of(const Json* v) {
  if (v == nullptr) return static_cast<size_t>(-1);
  return v->is_arr() ? v->as_arr().size() : v->is_obj() ? v->as_obj().size() : static_cast<size_t>(-1);
}

TEST(LangDescription, MembersComeInTheDocumentsOrderWithTheHashLast) {
  std::string text = dump_lang_description_json();
  // Fixes the layout as well as the first members: two spaces of indent, and the keywords as an
  // object.
  ASSERT_TRUE(text.starts_with("{\n  \"version\": \"0.2.2\",\n  \"keywords\": {\n"));
  EXPECT_NE(text.back(), '\n');
  std::vector<std::string> keys;
  // Top-level members are found in the text itself, because the parsed document does not keep the
  // order in which they were written. A newline, exactly two spaces and a quote mark one; deeper
  // members have more indent and do not match. In a text starting "{\n  \"version\"" the match is
  // at 1, the name starts at 1 + 4 = 5, its closing quote is at 12, and 12 - 1 - 4 = 7 characters
  // are taken.
  for (size_t pos = 0; (pos = text.find("\n  \"", pos)) != std::string::npos; ++pos)
    keys.push_back(text.substr(pos + 4, text.find('"', pos + 4) - pos - 4));
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "keywords", "operators", "builtins", "methods", "stdlib",
                                            "exceptions", "error_codes", "check_codes", "python_equiv",
                                            "content_hash"}));
  std::string hash = lang_description_hash(build_lang_description());
  // Compared through to the closing brace, so no member can follow the hash.
  EXPECT_TRUE(text.ends_with(",\n  \"content_hash\": \"" + hash + "\"\n}"));
}

TEST(LangDescription, CountsAgreeWithTheLiveTables) {
  Json doc = parsed_document();
  EXPECT_EQ(size_of(doc.find("keywords")), keyword_doc_table.size());
  EXPECT_EQ(size_of(doc.find("builtins")), list_builtin_names().size());
  // The exceptions, like the comparison, assignment and unary operators below, are held to literal
  // counts, so adding one means changing the number here.
  EXPECT_EQ(size_of(doc.find("exceptions")), 9u);
  EXPECT_EQ(size_of(doc.find("error_codes")), kErrorRowCount);
  EXPECT_EQ(size_of(doc.find("check_codes")), check_code_table().size());

  const Json& ops = *doc.find("operators");
  EXPECT_EQ(size_of(ops.find("binary")), operator_table.size());
  EXPECT_EQ(size_of(ops.find("compare")), 6u);
  EXPECT_EQ(size_of(ops.find("assign")), 8u);
  EXPECT_EQ(size_of(ops.find("unary")), 2u);

  const Json& methods = *doc.find("methods");
  ASSERT_EQ(size_of(&methods), builtin_method_table.size());
  for (const BuiltinMethodList& list : builtin_method_table) {
    const Json* names = methods.find(list.document_name);
    ASSERT_NE(names, nullptr) << list.document_name;
    // The sizes must agree before the loop indexes both lists. Names are then compared by
    // position, so this document keeps the table's order where the methods dump sorts them.
    ASSERT_EQ(size_of(names), list.names.size());
    for (size_t i = 0; i < list.names.size(); ++i) EXPECT_EQ(names->as_arr()[i].as_str(), list.names[i]);
  }

  const Json& stdlib = *doc.find("stdlib");
  // The list is counted against the module table but compared below with the documentation table;
  // the standard-library documentation tests hold those two tables to the same size.
  ASSERT_EQ(size_of(&stdlib), stdlib_module_table().size());
  auto table = stdlib_doc_table();
  for (size_t i = 0; i < table.size(); ++i) {
    const Json& module = stdlib.as_arr()[i];
    EXPECT_EQ(module.find("module")->as_str(), table[i].module);
    ASSERT_EQ(size_of(module.find("functions")), table[i].functions.size());
    for (size_t k = 0; k < table[i].functions.size(); ++k) {
      const Json& f = module.find("functions")->as_arr()[k];
      EXPECT_EQ(f.find("name")->as_str(), table[i].functions[k].name);
      EXPECT_EQ(f.find("sig")->as_str(), table[i].functions[k].signature);
      EXPECT_EQ(f.find("doc")->as_str(), table[i].functions[k].doc);
    }
  }

  const Json& equiv = *doc.find("python_equiv");
  EXPECT_EQ(size_of(equiv.find("keywords")), 29u);
  EXPECT_EQ(size_of(equiv.find("operators")), 28u);
  EXPECT_EQ(size_of(equiv.find("builtins")), 26u);
}

TEST(LangDescription, ErrorCodeRowsMarkClasslessAndInternalCodes) {
  Json doc = parsed_document();
  for (const Json& row : doc.find("error_codes")->as_arr()) {
    std::string_view code = row.find("code")->as_str();
    bool classless = code == "E2010" || code == "E2100";
    bool internal = code == "E2997" || code == "E2998" || code == "E2999";
    // Comparing two truth values checks both directions: a code named above must have an empty
    // class, and a code not named there must have one. The internal mark is checked in the same
    // way.
    EXPECT_EQ(row.find("class")->as_str().empty(), classless) << code;
    EXPECT_EQ(row.find("internal")->as_bool(), internal) << code;
  }
}

TEST(LangDescription, OperatorPrecedencesRunFromOneToSix) {
  Json doc = parsed_document();
  // Both start outside the range of one to six, so the first row replaces them, and an empty
  // operator list would leave 99 and 0 to fail the checks at the end.
  int lowest = 99, highest = 0;
  for (const Json& row : doc.find("operators")->find("binary")->as_arr()) {
    std::string_view op = row.find("op")->as_str();
    int precedence = static_cast<int>(row.find("precedence")->as_int());
    lowest = std::min(lowest, precedence);
    highest = std::max(highest, precedence);
    bool comparison = op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=" ||
                      op == "在" || op == "不在" || op == "是" || op == "不是";
    // Holds both ways: these ten operators have precedence 3, and no other binary operator does. A
    // new comparison operator has to be added to the condition above as well.
    EXPECT_EQ(precedence == 3, comparison) << op;
  }
  EXPECT_EQ(lowest, 1);
  EXPECT_EQ(highest, 6);
}

TEST(LangDescription, BuiltinsLeaveOutTheInternalHelpers) {
  Json doc = parsed_document();
  for (const Json& row : doc.find("builtins")->as_arr()) {
    std::string_view name = row.find("name")->as_str();
    EXPECT_FALSE(name == "$文本" || name == "检查实参" || name == "$造模块") << name;
  }
}

// The fingerprint covers every text and nothing else: recomputing it gives
// the same value, changing one text changes it, and the order members were
// added in does not matter.
TEST(LangDescription, FingerprintIsStableAndCoversEveryText) {
  JsonOut::Object members = build_lang_description();
  std::string hash = lang_description_hash(members);
  // The fingerprint is eight lowercase hexadecimal digits. The next check looks for a character
  // outside that set and expects to find none.
  EXPECT_EQ(hash.size(), 8u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Hashes a second, separately built description, so building it has to give the same content
  // each time, not just hashing it.
  EXPECT_EQ(lang_description_hash(build_lang_description()), hash);

  // Only the top-level members are turned round; the order inside each of them stays as it was.
  JsonOut::Object reversed(members.rbegin(), members.rend());
  EXPECT_EQ(lang_description_hash(reversed), hash);

  // Changed on a copy, so `hash` still belongs to the untouched members.
  JsonOut::Object changed = members;
  JsonOut& keywords = changed[1].value;
  // Member 1 has to be the keywords, as in the document's order; if the members move, the test
  // stops here before it alters some other text.
  ASSERT_EQ(changed[1].key, "keywords");
  // The keyword itself stays and only its text is replaced, so a hash taken over the names alone
  // would not pass.
  keywords.as_obj()[0].value = JsonOut::string("声明变量");
  EXPECT_NE(lang_description_hash(changed), hash);
}

TEST(LangDescription, BuiltinDocsListEveryPublicBuiltinOnceWithItsRowsText) {
  std::vector<std::string> documented;
  for (const NameDoc& row : builtin_doc_table()) {
    documented.emplace_back(row.name);
    EXPECT_FALSE(row.doc.empty()) << row.name;
  }
  ASSERT_EQ(documented.size(), builtin_doc_order.size());
  // Sorting keeps duplicates, so a builtin documented twice still differs from the list of names
  // below. The binary searches at the end also need this order, so the sort has to come before
  // them.
  std::sort(documented.begin(), documented.end());
  EXPECT_EQ(documented, list_builtin_names());
  for (const PythonEquiv& row : python_equiv_table.builtins)
    EXPECT_TRUE(std::binary_search(documented.begin(), documented.end(), row.tovik)) << row.tovik;
}

TEST(LangDescription, CheckCodesAreTheCheckersTable) {
  Json doc = parsed_document();
  auto rows = doc.find("check_codes")->as_arr();
  // Rows are compared by position below, so their number has to agree first, and a reordered table
  // fails as well as a changed one.
  ASSERT_EQ(rows.size(), check_code_table().size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].find("code")->as_str(), check_code_table()[i].code);
    EXPECT_EQ(rows[i].find("level")->as_str(), check_code_table()[i].level);
    EXPECT_EQ(rows[i].find("name")->as_str(), check_code_table()[i].name);
    EXPECT_EQ(rows[i].find("doc")->as_str(), check_code_table()[i].doc);
  }
}

}  // namespace
}  // namespace tovik
