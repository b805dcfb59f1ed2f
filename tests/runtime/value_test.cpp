/*
 * Pins down how Value behaves: wide integers read back exactly, copies share or separate their
 * payloads by type, and naming and truthiness follow the payload. A write through one list copy
 * shows in the other, while a module written through module_for_write leaves the other copy's
 * members untouched.
 */
#include <gtest/gtest.h>

#include "runtime/objects.h"
#include "runtime/value.h"

namespace tovik {
namespace {

TEST(Value, IsSixteenBytes) { EXPECT_EQ(sizeof(Value), 16u); }

TEST(Value, IntegersBeyondSixtyFourBitsRoundTrip) {
  // The casts precede the + 1 and - 1 so the sums are done in i128; in int64_t they would
  // overflow.
  const i128 cases[] = {0, -1, INT64_MAX, INT64_MIN, static_cast<i128>(INT64_MAX) + 1,
                        static_cast<i128>(INT64_MIN) - 1, kI128Max, kI128Min};
  for (i128 n : cases) {
    Value v = Value::integer(n);
    EXPECT_TRUE(v.is_int());
    EXPECT_TRUE(v.as_int() == n);
    // INT64_MAX counts as small and INT64_MAX + 1 does not, yet as_int returns both unchanged.
    EXPECT_EQ(v.is_small_int(), n >= INT64_MIN && n <= INT64_MAX);
    Value copy = v;
    EXPECT_TRUE(copy.as_int() == n);
  }
}

TEST(Value, CopiesShareMutablePayloads) {
  Value a = make_list();
  Value b = a;
  b.as_list().items.push_back(Value::integer(1));
  EXPECT_EQ(a.as_list().items.size(), 1u);
  EXPECT_EQ(a.object()->refcount, 2u);
}

TEST(Value, ModuleCopiesDoNotSeeEachOthersMembers) {
  auto* m = new ModuleObject();
  m->name = "数学";
  Value a = Value::object(Tag::Module, m);
  Value b = a;
  b.module_for_write().members.set("x", Value::integer(1));
  EXPECT_EQ(a.as_module().members.find("x"), nullptr);
  EXPECT_NE(b.as_module().members.find("x"), nullptr);
}

TEST(Value, FreeingDeeplyNestedListsDoesNotRecurse) {
  Value v = make_list();
  // Each pass nests the previous list one level deeper, so the assignment below releases a million
  // levels at once.
  for (int i = 0; i < 1000000; ++i) v = make_list({std::move(v)});
  v = Value();  // must not overflow the native stack
  SUCCEED();
}

TEST(Value, TypeNamesAndTruthiness) {
  auto* cls = new ClassObject();
  cls->name = "点";
  Value c = Value::object(Tag::Class, cls);
  auto* inst = new InstanceObject();
  inst->cls = Ref<ClassObject>(cls);
  Value i = Value::object(Tag::Instance, inst);
  EXPECT_EQ(value_type_name(c), "类 点");
  EXPECT_EQ(value_type_name(i), "点 实例");
  EXPECT_EQ(value_type_name(Value::control_signal(ControlSignal::Break)), "其他");

  struct Case {
    Value v;
    bool truthy;
  };
  // Empty text is false but empty raw HTML is true, and one null item makes a list true.
  const Case cases[] = {
      {Value(), false},
      {Value::from_double(std::numeric_limits<double>::quiet_NaN()), true},
      {Value::from_double(-0.0), false},
      {Value::text(""), false},
      {make_html_raw(""), true},
      {make_list({Value()}), true},
      {i, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_truthy(c.v), c.truthy) << value_type_name(c.v);
}

}  // namespace
}  // namespace tovik
