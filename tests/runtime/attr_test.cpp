/*
 * Checks how a script value answers a read or write of a named attribute, through get_attribute
 * and set_attribute, and what clone_compiled_function keeps of a function. The helpers build
 * values by hand, and the tests fill a class's methods and attributes tables directly, so each
 * lookup step can be set up by itself. Results are told apart by tag, payload id and function id:
 * equal payload ids mean one shared object. Failures are compared word for word, since kind,
 * message, hint and code all reach the caller as part of the error.
 */
#include <gtest/gtest.h>

#include "runtime/attr.h"
#include "runtime/method_table.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"

namespace tovik {
namespace {

using namespace tovik::testing;

Value make_module(const std::string& name) {
  auto* m = new ModuleObject();
  m->name = name;
  return Value::object(Tag::Module, m);
}

// The id is drawn here because the walker test recognises the function by it: binding gives a
// separate WalkFunctionObject that carries the same id.
Value make_walk_function(const std::string& name) {
  auto* f = new WalkFunctionObject();
  f->name = name;
  f->id = next_object_id();
  return Value::object(Tag::WalkFunction, f);
}

// Points the proxy at the very instance and class held by the arguments, which is why a method
// found through it can be expected to have the instance's own payload id. The fixed class_name
// appears in no expected message; a failed lookup names the base instead.
Value make_super(const Value& instance, const Value& base) {
  auto* s = new SuperObject();
  s->class_name = "子";
  s->instance = Ref<InstanceObject>(&instance.as_instance());
  s->base = Ref<ClassObject>(&base.as_class());
  return Value::object(Tag::Super, s);
}

// The fatal assertion guards the two reads of error() below it, but it ends only this helper; the
// calling test goes on with its next statement.
void expect_error(const RunResult& r, std::string_view kind, std::string_view message) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, kind);
  EXPECT_EQ(r.error().message, message);
}

// Walks the method table of each receiver's tag and reads every listed name back through
// get_attribute, so a name that is listed but cannot be bound fails here.
TEST(Attr, EveryBuiltinMethodNameBindsToItsReceiver) {
  const Value receivers[] = {L({I(1)}), D({{T("k"), I(1)}}), T("文"), S({I(1)}),
                             make_file("a.txt", "读", false), make_decimal(Decimal())};
  size_t pairs = 0;
  for (const Value& receiver : receivers) {
    const BuiltinMethodList* methods = builtin_methods_for(receiver.tag());
    ASSERT_NE(methods, nullptr) << value_type_name(receiver);
    for (std::string_view name : methods->names) {
      RunResult r = get_attribute(receiver, name);
      ASSERT_TRUE(r.ok()) << name;
      ASSERT_TRUE(r.value().is(Tag::BoundMethod));
      const BoundMethodObject& bm = r.value().as_bound_method();
      EXPECT_EQ(bm.kind, BoundMethodObject::Kind::Native);
      EXPECT_EQ(bm.method_name, name);
      EXPECT_EQ(bm.receiver.payload_id(), receiver.payload_id()) << "the receiver is shared, not copied";
      EXPECT_EQ(value_type_name(r.value()), "内建方法");
      ++pairs;
    }
  }
  // A fixed total catches a name dropped from a table, which the loop alone would pass over. The
  // hints in the next test show 14 list, 8 dict, 11 text, 9 file and 3 decimal names, 45 together,
  // which leaves 11 for the set.
  EXPECT_EQ(pairs, 56u);
}

TEST(Attr, MissingBuiltinMethodListsTheSortedNames) {
  struct Case {
    Value receiver;
    const char* name;
    const char* message;
    const char* hint;
  };
  // Hints list the names in code-point order, a shorter name before a longer one that begins with
  // it: 包 (U+5305) comes before 反 (U+53CD), and 排序 before 排序按. A new method therefore has to be
  // added to the expected text at its sorted place.
  const Case cases[] = {
      {L({}), "长度", "「列表」没有方法「长度」",
       "可用的方法：包含、反转、弹出、归约、排序、排序按、插入、映射、清空、移除、索引、计数、过滤、追加"},
      {D({}), "读", "「字典」没有方法「读」", "可用的方法：值、包含、合并、弹出、更新、清空、获取、键"},
      {T("x"), "长度", "「文本」没有方法「长度」",
       "可用的方法：包含、去空白、大写、小写、开头是、拆分、替换、查找、结尾是、转小数、转整数"},
      {make_decimal(Decimal()), "加", "「精确小数」没有方法「加」", "可用的方法：绝对值、舍入、转文本"},
      {make_file("f", "读", false), "退出", "「文件」没有方法「退出」",
       "可用的方法：位置、关闭、写、写行、刷新、定位、读、读所有行、读行"},
      // A name differing only by a prefix is no match.
      {L({}), "排序按键", "「列表」没有方法「排序按键」",
       "可用的方法：包含、反转、弹出、归约、排序、排序按、插入、映射、清空、移除、索引、计数、过滤、追加"},
  };
  for (const Case& c : cases) {
    RunResult r = get_attribute(c.receiver, c.name);
    expect_error(r, "类型错误", c.message);
    ASSERT_TRUE(r.error().hint.has_value());
    EXPECT_EQ(*r.error().hint, c.hint);
    EXPECT_EQ(r.error().code, "E2002");
  }
}

TEST(Attr, ClassGivesAttributesThenPlainMethods) {
  Value cls = make_class("点");
  Value method = make_function("移动");
  cls.as_class().methods.set("移动", method);
  cls.as_class().methods.set("两者", make_function("方法版"));
  // The same name now stands in both tables. Reading back the text and not a function shows that a
  // class asks its attributes before its methods.
  cls.as_class().attributes->map.set("两者", T("属性版"));

  RunResult m = get_attribute(cls, "移动");
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m.value().is(Tag::Function)) << "unbound through the class";
  EXPECT_EQ(value_type_name(m.value()), "函数");

  RunResult both = get_attribute(cls, "两者");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both.value().as_text(), "属性版");

  expect_error(get_attribute(cls, "缺"), "类型错误", "类没有方法「缺」");
}

TEST(Attr, InstanceFieldsThenClassAttributesThenBoundMethods) {
  Value cls = make_class("点");
  Value fn = make_function("移动");
  cls.as_class().methods.set("移动", fn);
  // This method shares its name with the field set below, so the later read of 名 has two
  // candidates and must give the field's text.
  cls.as_class().methods.set("名", make_function("名"));
  cls.as_class().methods.set("数据", I(5));  // not a function: no hit
  Value inst = make_instance(cls);
  inst.as_instance().set_field("名", T("字段"));

  RunResult bound = get_attribute(inst, "移动");
  ASSERT_TRUE(bound.ok());
  ASSERT_TRUE(bound.value().is(Tag::BoundMethod));
  const BoundMethodObject& bm = bound.value().as_bound_method();
  EXPECT_EQ(bm.kind, BoundMethodObject::Kind::User);
  EXPECT_EQ(bm.method_name, "移动");
  EXPECT_EQ(bm.receiver.payload_id(), inst.payload_id());
  // The bound method refers to the class's function by identity; the id would differ if binding
  // made a new function.
  EXPECT_EQ(bm.function.as_function().id, fn.as_function().id);
  EXPECT_EQ(value_type_name(bound.value()), "方法");

  RunResult field = get_attribute(inst, "名");
  ASSERT_TRUE(field.ok());
  EXPECT_EQ(field.value().as_text(), "字段") << "a field hides a method of the same name";

  // A class attribute set afterwards, through another copy of the class
  // value, is seen through the existing instance.
  Value cls_copy = cls;
  ASSERT_TRUE(set_attribute(cls_copy, "颜色", T("红")).ok());
  RunResult attr = get_attribute(inst, "颜色");
  ASSERT_TRUE(attr.ok());
  EXPECT_EQ(attr.value().as_text(), "红");

  expect_error(get_attribute(inst, "z"), "类型错误", "「点」没有属性「z」");
  expect_error(get_attribute(inst, "数据"), "类型错误", "「点」没有属性「数据」");
}

// A walk function does not become a BoundMethod. Binding yields another WalkFunction whose
// bound_self holds the instance, and the displayed type name follows from that: 方法 when bound_self
// is set, 函数 when the function is read through the class.
TEST(Attr, WalkerMethodsBindAsWalkerFunctions) {
  Value cls = make_class("点");
  Value fn = make_walk_function("走");
  cls.as_class().methods.set("走", fn);
  Value inst = make_instance(cls);

  RunResult r = get_attribute(inst, "走");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.value().is(Tag::WalkFunction));
  const WalkFunctionObject& bound = r.value().as_walk_function();
  EXPECT_EQ(bound.id, fn.as_walk_function().id);
  EXPECT_EQ(bound.name, "走");
  ASSERT_TRUE(bound.bound_self.has_value());
  EXPECT_EQ(bound.bound_self->payload_id(), inst.payload_id());
  EXPECT_EQ(value_type_name(r.value()), "方法");
  EXPECT_FALSE(fn.as_walk_function().bound_self) << "the class's function stays unbound";
  EXPECT_EQ(value_type_name(get_attribute(cls, "走").value()), "函数");
}

TEST(Attr, SuperLooksInTheBaseAndBindsToTheInstance) {
  Value base = make_class("动物");
  base.as_class().methods.set("叫", make_function("叫"));
  base.as_class().methods.set("腿", I(0));  // not a function: the attributes are asked next
  base.as_class().attributes->map.set("腿", I(4));
  // Nothing here links 狗 to 动物, so whatever the proxy finds must come from its own base and not
  // from the instance's class.
  Value sub = make_class("狗");
  Value inst = make_instance(sub);
  Value proxy = make_super(inst, base);

  RunResult m = get_attribute(proxy, "叫");
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m.value().is(Tag::BoundMethod));
  // The receiver is the instance behind the proxy, not the proxy itself, so the base's method runs
  // on the real object.
  EXPECT_EQ(m.value().as_bound_method().receiver.payload_id(), inst.payload_id());

  RunResult legs = get_attribute(proxy, "腿");
  ASSERT_TRUE(legs.ok());
  EXPECT_EQ(legs.value().as_int(), 4);

  expect_error(get_attribute(proxy, "飞"), "类型错误", "基类「动物」里没有「飞」");
}

TEST(Attr, ModulesAndExceptions) {
  Value mod = make_module("数学");
  mod.as_module().members.set("派", F(3.14));
  RunResult pi = get_attribute(mod, "派");
  ASSERT_TRUE(pi.ok());
  EXPECT_EQ(pi.value().as_float(), 3.14);

  RunResult miss = get_attribute(mod, "圆");
  // A module reports a missing name with its own kind and code, as a function that cannot be
  // found, where the other values here give a type error.
  expect_error(miss, "找不到这个函数", "模块「数学」里没有「圆」");
  EXPECT_EQ(miss.error().code, "E0302");
  EXPECT_EQ(miss.error().hint, "可以看看模块里有哪些函数，例如：打印(dir(模块名)) 在后续版本可用");

  Value ex = make_exception("值错误", "坏了", "E2005");
  EXPECT_EQ(get_attribute(ex, "类型").value().as_text(), "值错误");
  EXPECT_EQ(get_attribute(ex, "消息").value().as_text(), "坏了");
  // The exception was made with code E2005, yet the code cannot be read as an attribute; type and
  // message can.
  expect_error(get_attribute(ex, "代码"), "类型错误", "「异常」没有属性「代码」");
}

TEST(Attr, OtherValuesHaveNoAttributes) {
  const std::pair<Value, const char*> cases[] = {
      {I(5), "「整数」没有属性「x」"},
      {N(), "「空」没有属性「x」"},
      {F(1.5), "「小数」没有属性「x」"},
      {make_function("f"), "「函数」没有属性「x」"},
      {make_instance(make_class("点")), "「点」没有属性「x」"},
  };
  // An instance is named by its class, 点, while the other values are named by their built-in type.
  for (const auto& [v, message] : cases) expect_error(get_attribute(v, "x"), "类型错误", message);
}

TEST(Attr, SetAttribute) {
  Value cls = make_class("点");
  Value inst = make_instance(cls);
  Value other_handle = inst;
  ASSERT_TRUE(set_attribute(inst, "x", I(1)).ok());
  ASSERT_TRUE(set_attribute(inst, "x", I(2)).ok());
  EXPECT_EQ(get_attribute(other_handle, "x").value().as_int(), 2) << "replaced in place, seen by every handle";
  // The second write to x reuses its slot; a layout that grew with each write would have two
  // entries here.
  EXPECT_EQ(cls.as_class().field_layout.size(), 1u);

  // Fields live in the slots of the class's layout: instances given their
  // fields in different orders, or different fields, each see only their own.
  Value second = make_instance(cls);
  ASSERT_TRUE(set_attribute(second, "y", I(3)).ok());
  ASSERT_TRUE(set_attribute(second, "x", I(4)).ok());
  ASSERT_TRUE(set_attribute(inst, "z", Value()).ok());
  // The layout belongs to the class and lists names in the order any instance first used them: x
  // from inst, then y from second, then z from inst. Writing x on second adds nothing, as the name
  // is already there.
  EXPECT_EQ(cls.as_class().field_layout, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(get_attribute(second, "x").value().as_int(), 4);
  EXPECT_EQ(get_attribute(second, "y").value().as_int(), 3);
  EXPECT_TRUE(get_attribute(inst, "z").value().is_null()) << "a field holding 空 is still there";
  // inst has z at index 2 but was never given y at index 1. That gap must read as missing,
  // although z next to it holds null and counts as present.
  expect_error(get_attribute(inst, "y"), "类型错误", "「点」没有属性「y」");
  expect_error(get_attribute(second, "z"), "类型错误", "「点」没有属性「z」");

  // Past the slots an instance holds in itself: every field still its own.
  const char* const many[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7"};
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(set_attribute(second, many[i], I(10 + i)).ok());
  // Going backwards, the first new field of inst is f7, the last of the ten names x, y, z, f1 to
  // f7, so the slots before it are still unset when it is written. The values 20 to 26 differ from
  // second's 10 to 16, so a mixed-up slot shows.
  for (int i = 6; i >= 0; --i) ASSERT_TRUE(set_attribute(inst, many[i], I(20 + i)).ok());
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(get_attribute(second, many[i]).value().as_int(), 10 + i) << many[i];
    EXPECT_EQ(get_attribute(inst, many[i]).value().as_int(), 20 + i) << many[i];
  }
  Value third = make_instance(cls);
  // Only the last name of the layout is set on a fresh instance; the names before it must not
  // appear to exist.
  ASSERT_TRUE(set_attribute(third, "f7", I(1)).ok());
  expect_error(get_attribute(third, "f6"), "类型错误", "「点」没有属性「f6」");
  expect_error(get_attribute(third, "x"), "类型错误", "「点」没有属性「x」");

  // A module value owns its members: a copy does not see an entry added
  // through another copy.
  Value mod = make_module("模");
  Value mod_copy = mod;
  Value target = mod_copy;
  // The write itself must succeed, or the failed read of mod below would prove nothing about
  // copies.
  ASSERT_TRUE(set_attribute(std::move(target), "新", I(1)).ok());
  EXPECT_FALSE(get_attribute(mod, "新").ok());

  // Exceptions are among the refused values even though two of their attributes can be read. The
  // message is the same for each and names neither type nor attribute.
  const Value refused[] = {I(1), T("t"), L({}), make_exception("异常", "", std::nullopt)};
  for (const Value& v : refused) {
    Status s = set_attribute(v, "x", I(1));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, "类型错误");
    EXPECT_EQ(s.error().message, "不能给这个对象赋值属性");
  }
}

TEST(Attr, CloneCompiledFunctionKeepsIdentityAndCells) {
  Value fn = make_function("f");
  auto cell = Ref<CellObject>::make();
  fn.as_function().cells.push_back(cell);
  // The empty first entry stands for a parameter without a default. The list in the second has a
  // payload id, which shows whether the clone shares it or copies it.
  fn.as_function().defaults = std::vector<std::optional<Value>>{std::nullopt, L({})};
  Value copy = clone_compiled_function(fn);
  const FunctionObject& c = copy.as_function();
  EXPECT_EQ(c.name, "f");
  EXPECT_EQ(c.id, fn.as_function().id);
  ASSERT_EQ(c.cells.size(), 1u);
  EXPECT_EQ(c.cells[0].get(), cell.get()) << "closure cells are shared";
  ASSERT_TRUE(c.defaults);
  EXPECT_EQ((*c.defaults)[1]->payload_id(), (*fn.as_function().defaults)[1]->payload_id())
      << "a default list is still the same list";
}

}  // namespace
}  // namespace tovik
