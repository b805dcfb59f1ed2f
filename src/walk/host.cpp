// The walker as Host: what natives and built-in methods reach through it.
// Output is captured and, when a sink is installed, handed on at once (the
// sink may buffer it: walker.h).
#include "runtime/attr.h"
#include "runtime/host.h"
#include "walk/exec.h"

namespace tovik {

Result<std::optional<std::string>> Walker::instance_text(const Value& instance) {
  return instance_text_for_host(*this, instance);
}

Result<std::string> Walker::display_value(const Value& v, bool top_level) {
  return value_to_display_string_with_hook(v, top_level, *this);
}

std::optional<Value> Walker::find_method(const Value& v, std::string_view name) {
  return find_method_for_host(v, name);
}

RunResult Walker::iterate(Value v) { return iterate_for_host(*this, std::move(v)); }

RunResult Walker::call_value(const Value& callee, std::vector<Value> args) {
  return walk_host_call_value(*this, callee, args);
}

void Walker::write_stdout(std::string_view text) {
  out_text.append(text);
  if (output_sink) [[unlikely]] {
    output_sink->write(text, false);
    if (output_lost == 0) [[likely]]
      if (const int err = output_sink->stdout_write_error()) walk_note_output_lost(*this, err);
  }
}

void Walker::write_stderr(std::string_view text) {
  err_text.append(text);
  if (output_sink) [[unlikely]] {
    // Standard output goes first, and may be found lost on the way.
    output_sink->write(text, true);
    if (output_lost == 0)
      if (const int err = output_sink->stdout_write_error()) walk_note_output_lost(*this, err);
  }
}

}  // namespace tovik
