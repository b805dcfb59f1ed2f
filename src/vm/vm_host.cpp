// The machine as Host: how natives display values (with user 文本 methods),
// find protocol methods, iterate (with user 迭代 methods), call back into the
// script, and write output (captured with an optional character limit, or
// passed straight through).
#include <cstdio>
#include <string>

#include "runtime/attr.h"
#include "runtime/iter.h"
#include "support/process/script_output.h"
#include "vm/vm.h"

namespace tovik {

namespace {

// Characters (Unicode scalar values) of UTF-8 text: the bytes that are not
// continuation bytes.
uint64_t count_chars(std::string_view text) {
  uint64_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

Result<std::optional<std::string>> Vm::instance_text(const Value& instance) {
  return instance_text_for_host(*this, instance);
}

Result<std::string> Vm::display_value(const Value& v, bool top_level) {
  return value_to_display_string_with_hook(v, top_level, *this);
}

Result<std::string> Vm::display_for_stdout(const Value& v, bool top_level) {
  if (!output_char_limit) return display_value(v, top_level);
  const uint64_t room = *output_char_limit > out_chars_ ? *output_char_limit - out_chars_ : 0;
  return value_to_display_string_with_hook(v, top_level, *this, room);
}

std::optional<Value> Vm::find_method(const Value& v, std::string_view name) { return find_method_for_host(v, name); }

RunResult vm_make_iterator(Vm& vm, Value v) { return iterate_for_host(vm, std::move(v)); }

RunResult Vm::iterate(Value v) { return vm_make_iterator(*this, std::move(v)); }

RunResult Vm::call_value(const Value& callee, std::vector<Value> args) {
  return vm_call_value(*this, callee, std::move(args));
}

void Vm::write_stdout(std::string_view text) {
  // Once a write has been refused nothing more is written: the run stops at
  // the next instruction, and the rest of the refused print (its separator
  // or line feed, written separately) must not trail in after it.
  if (output_over_limit) return;
  const uint64_t n = count_chars(text);
  if (output_char_limit && out_chars_ + n > *output_char_limit) {
    output_over_limit = true;
    return;
  }
  out_chars_ += n;
  if (output_mode == OutputMode::Capture) {
    out_text.append(text);
  } else if (const int err = put_buffered_stdout(text)) [[unlikely]] {
    // Nobody reads the output any more (a closed pipe, a full disk): the run
    // stops instead of computing output that is lost.
    output_write_errno = err;
    output_over_limit = true;
  }
}

void Vm::write_stderr(std::string_view text) {
  if (output_mode == OutputMode::Capture) {
    err_text.append(text);
  } else {
    put_stderr_after_stdout(text);  // the two streams in the order the script wrote them
  }
}

bool Vm::flush_output() {
  if (output_mode != OutputMode::PassThrough) return true;
  const int err = flush_buffered_stdout();
  if (err != 0 && output_write_errno == 0) output_write_errno = err;
  std::fflush(stderr);
  return err == 0;
}

}  // namespace tovik
