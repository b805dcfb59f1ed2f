// `--walk`: a tree in JSON text run on a fresh walker, its output captured
// or passed on as it is written, a failure rendered as the error report.
#include "frontend/parse/parse.h"
#include "runtime/report.h"
#include "support/files/file_bytes.h"
#include "support/json/json.h"
#include "support/text/utf8.h"
#include "vm/vm.h"
#include "walk/walker.h"

namespace tovik {

std::optional<std::string> ast_source_line(std::string_view path, uint32_t line) {
  std::string text;
  if (read_file_into(std::string(path), text) != 0 || !utf8::is_valid(text)) return std::nullopt;
  return source_line_from_text(text, line);
}

namespace {

// Hands every write to the caller's sink and drops the walker's copy at
// once, so that a program that writes for ever does not grow memory.
class PassOnSink final : public OutputSink {
 public:
  PassOnSink(Walker& walker, std::unique_ptr<OutputSink> to) : walker_(walker), to_(std::move(to)) {}
  void write(std::string_view text, bool error_stream) override {
    to_->write(text, error_stream);
    (error_stream ? walker_.err_text : walker_.out_text).clear();
  }
  void flush() override { to_->flush(); }
  int stdout_write_error() const override { return to_->stdout_write_error(); }

 private:
  Walker& walker_;
  std::unique_ptr<OutputSink> to_;
};

}  // namespace

void walk_stream_output(Walker& walker, std::unique_ptr<OutputSink> sink) {
  walker.output_sink = std::make_unique<PassOnSink>(walker, std::move(sink));
}

AstRunResult run_ast_json(std::string_view ast_text, std::optional<std::string_view> source_path,
                          std::unique_ptr<OutputSink> sink, SourceLineProvider line_of) {
  AstRunResult result;
  // As deep as the tree of any program the parser accepts.
  JsonParseResult parsed = parse_json(ast_text, JsonNonFinite::Refuse, {}, kMaxTreeJsonDepth);
  if (!parsed.ok()) {
    result.err = "AST JSON 解析失败：" + parsed.error() + "\n";
    return result;
  }
  Walker walker;
  if (sink) walk_stream_output(walker, std::move(sink));
  Status status = walk_program(walker, parsed.value());
  result.ok = status.ok();
  result.output_lost = walker.output_lost != 0;
  result.out = std::move(walker.out_text);
  if (status.ok()) return result;
  std::string report;
  if (source_path) {
    const std::string path(*source_path);
    if (!line_of) line_of = [&path](uint32_t n) { return ast_source_line(path, n); };
    report = render_error_report(status.error(), path, line_of);
  } else {
    report = render_error_report(status.error(), "<AST>", [](uint32_t) { return std::optional<std::string>(); });
  }
  result.err = std::move(walker.err_text) + report;
  return result;
}

}  // namespace tovik
