/*
 * Words the failures that end or interrupt a running script, by composing a message and handing it
 * with a catalogue kind to the constructors of errors.h. Most functions return the error itself
 * for the caller to hand up. The base check returns a Status that can also be success, and the
 * exception-type call wraps its error into a script value instead of failing. Nothing here sets a
 * position or keeps state.
 */
#include "runtime/exec_errors.h"

#include "runtime/display.h"
#include "runtime/name_hint.h"
#include "runtime/objects.h"
#include "support/memory_reserve.h"
#include "support/os_error.h"

namespace tovik {

RunError cancelled_error() { return run_error_generic("运行被取消（超出时限）"); }

RunError call_depth_error() {
  // The number comes from kMaxCallDepth, so the text follows the constant: now it reads 超过 100000
  // 层.
  return run_error_generic("调用层数太深（超过 " + std::to_string(kMaxCallDepth) + " 层），可能是无限递归");
}

RunError nested_run_error() { return run_error_generic("经由内建函数的回调嵌套太深，可能是无限递归"); }

RunError output_write_error(int err) {
  return run_error(ErrorKind::FileError, "写不进标准输出：" + os_error_text(err));
}

// Built with run_error rather than run_error_generic, so this error carries no code, unlike the
// cancellation and depth errors above.
RunError no_loop_error() { return run_error(ErrorKind::RuntimeError, "中断/继续没有对应的循环"); }

RunError not_callable_in_call_error(const Value& callee) {
  // Calls back from natives report not_callable_error (host.h) instead, which differs in kind as
  // well as in wording.
  return run_error_with_hint(ErrorKind::NotCallable, "「" + value_to_display_string(callee) + "」不能调用",
                             "只有函数或带括号的对象才能调用");
}

RunError class_without_constructor_error(std::string_view class_name) {
  return run_error(ErrorKind::TypeError, "类「" + std::string(class_name) + "」没有构造方法");
}

Status check_class_base(const Value& base) {
  if (base.is(Tag::Class)) [[likely]]
    return {};
  return run_error(ErrorKind::TypeError, "「" + value_to_display_string(base) + "」不是类，不能继承（它是「" +
                                             value_type_name(base) + "」）");
}

RunError loop_count_error(const Value& count) {
  return run_error(ErrorKind::TypeError, "「" + value_to_display_string(count) + "」不是有效的循环次数");
}

RunError name_not_found_error(std::string_view name, std::span<const std::string> candidates) {
  std::string message = "找不到名字「" + std::string(name) + "」";
  if (auto hint = unknown_name_hint(name, candidates)) return run_error_with_hint(ErrorKind::NameNotFound, message, *hint);
  return run_error(ErrorKind::NameNotFound, message);
}

RunError unassigned_local_error(std::string_view name, std::string hint) {
  return run_error_with_hint(ErrorKind::NameNotFound, "名字「" + std::string(name) + "」在赋值之前被用到了", std::move(hint));
}

std::string read_before_assignment_hint(std::string_view name) {
  return "「" + std::string(name) +
         "」在这个函数里被赋过值，所以它是局部变量；函数一进来它还没值。想读外层同名的那个，就换个名字。";
}

RunError foreign_import_error(std::string_view module) {
  return run_error(ErrorKind::RuntimeError, "Telv 引擎不支持「从 python/本地包」导入「" + std::string(module) + "」");
}

Value exception_from_type_call(ErrorKind type, std::span<const Value> args) {
  // Arguments after the first are ignored without an error.
  std::string message = args.empty() ? std::string() : value_to_display_string(args[0]);
  return exception_value_from_error(run_error(type, std::move(message)));
}

RunError out_of_memory_error() {
  return run_error_with_hint(ErrorKind::RuntimeError, "内存不够用了：程序要的内存超出了系统能给的",
                             "看看是不是建了特别大的列表或文本，或者读了一个没有尽头的文件");
}

RunError out_of_memory_error(const std::bad_alloc& failure, CallStack stack) {
  RunError e = out_of_memory_error();
  // The pointer form of dynamic_cast gives null on a mismatch, so any other bad_alloc keeps the
  // general hint about large values. For StackRoomShort only the hint is replaced; kind and
  // message stay the same.
  if (!dynamic_cast<const StackRoomShort*>(&failure)) return e;
  // The room each executor's calls take: the machine's frame records and
  // operand stack, the walker's deep stack with the scopes of its calls.
  switch (stack) {
    case CallStack::Machine:
      e.hint = "内存上限给机器栈留的地方只够这么多层调用：放宽内存上限（ulimit -v、ulimit -d）就能递归得更深；也看看递归有没有结束条件";
      break;
    case CallStack::Walker:
      e.hint = "内存上限给树遍历执行器的调用栈留的地方只够这么多层调用：放宽内存上限（ulimit -v、ulimit -d）就能递归得更深；也看看递归有没有结束条件";
      break;
  }
  return e;
}

}  // namespace tovik
