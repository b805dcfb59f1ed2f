// The rows of each built module are the one description of its functions:
// an import holds exactly those functions, in registration order, bound to
// their rows, then the module's constants; every row carries a doc text.
// The signature texts the rows give are compared with the documented ones
// once, in tests/langdoc/stdlib_docs_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "runtime/display.h"
#include "stdlib/mod.h"

namespace tovik::testing {
namespace {

TEST(StdlibRegistry, ImportsHoldTheirRowsInOrder) {
  size_t built = 0;
  for (const StdlibModuleRow& row : stdlib_module_table()) {
    if (row.module == nullptr) continue;
    ++built;
    const std::string name(row.name);
    EXPECT_EQ(row.module->name, row.name);
    RunResult loaded = load_stdlib_module(row.name);
    ASSERT_TRUE(loaded.ok()) << name;
    const auto& members = loaded.value().as_module().members.entries();
    const auto& functions = row.module->functions;
    ASSERT_GE(members.size(), functions.size()) << name;
    for (size_t i = 0; i < functions.size(); ++i) {
      const NativeFunctionDef& fn = functions[i];
      const std::string qualified = name + "." + std::string(fn.name);
      EXPECT_FALSE(fn.doc.empty()) << qualified;
      EXPECT_EQ(members[i].name, fn.name) << name;
      ASSERT_TRUE(members[i].value.is(Tag::NativeFunction)) << qualified;
      EXPECT_EQ(members[i].value.native().def, &fn) << qualified;
      EXPECT_EQ(value_to_display_string(members[i].value), "<内建 " + qualified + ">");
    }
    // What follows the functions are constants, never functions.
    for (size_t i = functions.size(); i < members.size(); ++i)
      EXPECT_FALSE(members[i].value.is(Tag::NativeFunction)) << name << "." << members[i].name;
  }
  EXPECT_GT(built, 0u);
}

}  // namespace
}  // namespace tovik::testing
