#include "repl/repl.h"

#include <array>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "builtins/stdin_reader.h"
#include "contract/version.h"
#include "io/io.h"
#include "repl/chunk_runner.h"
#include "repl/history.h"
#include "repl/input_complete.h"
#include "support/memory_reserve.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

const std::string_view kReplHelpText =
    "可用命令：\n"
    "  退出 / quit / q        离开青简\n"
    "  帮助 / help / h        显示这份帮助\n"
    "  清空 / clear           清空当前多行输入（用于放弃写了一半的代码块）\n"
    "  历史 / history         看看最近用过哪些输入\n"
    "\n"
    "编辑：\n"
    "  Tab                    补全（关键字 / 内建 / 标准库 / 已定义的变量；`模块.` 给函数）\n"
    "  ↑ / ↓                  翻历史（真终端里才可用；历史会存到 ~/.tovik/repl_history.txt）\n"
    "  Ctrl-C                 放弃当前输入，回到干净的一行\n"
    "  多行块                 冒号结尾、括号或引号没闭合时自动续行，空行结束并执行\n"
    "\n"
    "内建函数：\n"
    "  打印(...)  输入(...)  整数(...)  小数(...)  文本(...)  长度(...)\n"
    "  范围(起, 止, 步长)  最大(列表)  最小(列表)  总和(列表)\n"
    "  类型(...)  反转(...)\n"
    "\n"
    "对象方法（举例）：\n"
    "  列表：追加 / 插入 / 移除 / 弹出 / 排序 / 反转 / 清空 / 索引 / 计数 / 包含\n"
    "  字典：获取 / 键 / 值 / 包含 / 更新 / 合并 / 弹出 / 清空\n"
    "  文本：拆分 / 替换 / 查找 / 大写 / 小写 / 去空白 / 开头是 / 结尾是 / 包含 / 转整数 / 转小数\n"
    "\n"
    "标准库：导入 随机（随机整数 / 随机小数 / 洗牌）\n";

namespace {

constexpr std::string_view kPrompt = "青简> ";
constexpr std::string_view kContinuationPrompt = "    ... ";

constexpr std::array<std::string_view, 4> kQuitWords = {"退出", "quit", "exit", "q"};
constexpr std::array<std::string_view, 4> kHelpWords = {"帮助", "help", "h", "？"};
constexpr std::array<std::string_view, 2> kHistoryWords = {"历史", "history"};
constexpr std::array<std::string_view, 2> kClearWords = {"清空", "clear"};

template <size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words)
    if (word == w) return true;
  return false;
}

std::string banner() {
  return "青简 tovik " + std::string(kToolVersion) +
         " —— 一门像 Python 一样简单易用的中文编程语言\n"
         "输入「退出」离开；冒号结尾的行会继续输入（多行代码块）。\n\n";
}

class ReplSession {
 public:
  ReplSession() : history_(repl_history_path()) {}

  void run() {
    LineReader& in = stdin_line_reader();
    uint64_t line_no = 0;
    for (;;) {
      // An input that ran out of memory gave back the reserve and the
      // stacks' room: the next one starts as a fresh start would.
      renew_held_room();
      write_stdout_prompt(pending_.empty() ? kPrompt : kContinuationPrompt);
      std::optional<std::string> line = in.read_line();
      if (!line) {
        write_stdout_text("\n");
        if (!pending_.empty()) within_memory([&] { return run_pending(), true; });
        break;
      }
      ++line_no;
      if (!utf8::is_valid(*line)) {
        write_stderr_text("第 " + std::to_string(line_no) + " 行输入不是 UTF-8 编码，已跳过这一行\n");
        continue;
      }
      if (!within_memory([&] { return take_line(*line); })) break;
      // Nobody reads the REPL any more: it ends as a run whose output is lost.
      if (stdout_write_failure() != 0) break;
    }
    output_lost_ = runner_->output_lost();
    // The session's values are let go of before the history is written
    // out, and the room an input that ran out of memory gave back is taken
    // again: a session that went on after filling the heap still has the
    // room to write it. Where even that is short the file keeps what each
    // input appended to it (history.h), and the session ends as it would.
    runner_.reset();
    renew_held_room();
    history_.save();
  }

  // Whether an input's error report has told already that its output was lost.
  bool lost_output_reported() const { return output_lost_; }

 private:
  // Runs one step of the session, false when it ends the session. An input
  // that runs out of memory is reported, and the session goes on.
  template <class Step>
  bool within_memory(Step step) {
    try {
      return step();
    } catch (const std::bad_alloc&) {
      pending_.clear();
      runner_->recover_from_out_of_memory();
      return true;
    }
  }

  // Handles one line; false when it ends the session.
  bool take_line(std::string_view line) {
    const std::string_view t = trim_white_space(line);
    if (!pending_.empty()) {
      if (is_one_of(t, kClearWords)) {
        pending_.clear();
        write_stdout_text("（已放弃当前输入）\n");
        return true;
      }
      if (t.empty()) {
        history_.add(join_input_lines(pending_));
        run_pending();
        return true;
      }
    } else if (is_one_of(t, kQuitWords)) {
      return false;
    } else if (is_one_of(t, kHelpWords)) {
      write_stdout_text(std::string(kReplHelpText) + "\n");
      return true;
    } else if (is_one_of(t, kHistoryWords)) {
      write_stdout_text(repl_history_listing(history_.entries()));
      return true;
    } else if (is_one_of(t, kClearWords)) {
      write_stdout_text("（没有正在输入的内容）\n");
      return true;
    } else if (t.empty()) {
      return true;
    }
    pending_.emplace_back(without_line_ends(line));
    history_.add(pending_.back());
    if (repl_input_complete(pending_)) run_pending();
    return true;
  }

  void run_pending() {
    const std::string chunk = join_input_lines(pending_);
    pending_.clear();
    runner_->eval(chunk);
  }

  std::unique_ptr<ReplChunkRunner> runner_ = std::make_unique<ReplChunkRunner>();
  ReplHistory history_;
  std::vector<std::string> pending_;
  bool output_lost_ = false;
};

}  // namespace

int run_repl() {
  write_stdout_text(banner());
  ReplSession session;
  session.run();
  if (session.lost_output_reported()) {
    reset_stdout_failure();
    return 1;
  }
  return check_stdout_written(0);
}

}  // namespace tovik
