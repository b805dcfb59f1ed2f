// The bytecode loader: document text in, a verified Program out.
//
// Reading is lenient where the format allows it and strict where safety
// needs it. Lenient: a member that is missing or of the wrong JSON type
// takes its default ("<输入>" for filename, 0 for main, "<模块>" for a code
// name, empty lists), non-text and non-integer list elements are skipped,
// and opcode_names, checksum, param_idx and firstlineno are ignored (the
// checksum is not verified). Strict: the format tag, the version 3, payload,
// consts and codes must be there, every constant must have a known shape,
// and then the whole program must pass verification (vm/verify.h), so a
// document from anywhere can never make the machine read out of bounds.
//
// Failures are plain texts, in the order the checks run:
//   the JSON reader's message
//   "不是青简字节码格式"
//   "字节码版本不兼容（本引擎需要 3）"
//   "缺少 payload"
//   "常量池格式错误"
//   "未知常量类型 {}" (the t text; empty when t is missing or not a text)
//   "整数常量缺 v 字段"
//   "整数常量超出范围（Telv 宿主支持到 i128）：{}" (v in the reader's debug form)
//   "codes 缺失"
//   "字节码校验失败：…" (verification)
// Callers print them after their own prefix.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "runtime/object.h"
#include "vm/program.h"

namespace tovik {

// A loaded program or the text that refuses the document.
class [[nodiscard]] LoadResult {
 public:
  static LoadResult success(Ref<Program> program) {
    LoadResult r;
    r.program_ = std::move(program);
    return r;
  }
  static LoadResult failure(std::string message) {
    LoadResult r;
    r.error_ = std::move(message);
    return r;
  }

  bool ok() const noexcept { return static_cast<bool>(program_); }
  explicit operator bool() const noexcept { return ok(); }
  const Ref<Program>& program() const noexcept { return program_; }
  Ref<Program> take() noexcept { return std::move(program_); }
  const std::string& error() const noexcept { return error_; }

 private:
  Ref<Program> program_;
  std::string error_;
};

LoadResult load_bytecode_program(std::string_view document);

}  // namespace tovik
