// The json module: JSON text and files from and to values, through the codec
// of stdlib/json_codec.h.
//
// This file is the shape of every standard-library module: the functions,
// each trusting the argument count its row promises (the dispatcher checked
// it, and bound any keyword arguments, before the call), then the rows in
// registration order, then the module. stdlib/mod.h says how a module joins
// the registry.
#include <optional>
#include <string>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/sandbox.h"
#include "stdlib/json_codec.h"
#include "stdlib/modules.h"
#include "support/files/file_bytes.h"
#include "support/files/file_replace.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// The layout an optional 缩进 argument asks for: none for the compact one.
// A bad 缩进 (not a number, negative) means compact; one too large to write
// out is refused rather than exhausting memory.
Result<std::optional<size_t>> indent_of(std::span<const Value> args, size_t index) {
  if (args.size() <= index || args[index].is_null()) return std::optional<size_t>();
  // The library's integer reading; a 缩进 it cannot read means compact.
  Result<i128> n = native_arg_to_i128(args[index]);
  if (!n.ok() || n.value() < 0) return std::optional<size_t>();
  if (n.value() > static_cast<i128>(kJsonMaxIndent))
    return run_error(ErrorKind::ValueError, "缩进「" + value_to_display_string(args[index]) + "」太大了，最多 " +
                                                std::to_string(kJsonMaxIndent));
  return std::optional<size_t>(static_cast<size_t>(n.value()));
}

RunResult to_json(const Value& v, std::optional<size_t> indent) {
  return value_to_json_text(v, indent.has_value(), indent.value_or(0));
}

RunResult json_to_text(std::span<const Value> args, Host&) {
  const std::optional<size_t> indent = TVK_TRY(indent_of(args, 1));
  return to_json(args[0], indent);
}

RunResult json_parse(std::span<const Value> args, Host&) {
  if (args[0].is_text()) return json_text_to_value(args[0].as_text());
  return json_text_to_value(value_to_display_string(args[0]));
}

RunResult json_read_file(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("json.读文件"));
  const std::string path = value_to_display_string(args[0]);
  Outcome<std::string> text = read_file_bytes(path);
  if (text && !utf8::is_valid(text.value())) text = Outcome<std::string>::failure("stream did not contain valid UTF-8");
  if (!text) return run_error(ErrorKind::ValueError, "读文件「" + path + "」失败：" + text.error());
  return json_text_to_value(text.value());
}

RunResult json_write_file(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("json.写文件"));
  const std::string path = value_to_display_string(args[0]);
  const std::optional<size_t> indent = TVK_TRY(indent_of(args, 2));
  const Value text = TVK_TRY(to_json(args[1], indent));
  // Whole or not at all: a write that fails part way leaves the old file.
  if (OutcomeStatus written = replace_file_bytes(path, text.as_text()); !written)
    return run_error(ErrorKind::ValueError, "写文件「" + path + "」失败：" + written.error());
  return Value::null();
}

constexpr NativeFunctionDef kJsonFunctions[] = {
    {"转文本", {"对象", "缩进"}, 1, false, json_to_text, "把值写成 JSON 文本；给了缩进就分行缩进"},
    {"解析", {"文本"}, 1, false, json_parse, "把 JSON 文本读成值：对象成字典，数组成列表"},
    {"读文件", {"路径"}, 1, false, json_read_file, "读出一个 JSON 文件里的值"},
    {"写文件", {"路径", "对象", "缩进"}, 2, false, json_write_file, "把值写成 JSON 文件；给了缩进就分行缩进"},
};
static_assert(native_rows_well_formed(kJsonFunctions));

}  // namespace

const NativeModule kJsonModule{"json", NativeFamily::Library, kJsonFunctions};

}  // namespace tovik
