#include "cli/getting_started.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "contract/version.h"
#include "io/io.h"
#include "packages/locations.h"
#include "support/files/file_replace.h"
#include "support/process/process_state.h"

namespace tovik {

namespace {

struct Chapter {
  std::string_view number, title, contents;
};

constexpr std::array<Chapter, 10> kChapters = {{
    {"01", "你好青简", "运行青简、打印、变量、注释"},
    {"02", "数与文本", "运算、字符串方法、输入、列表"},
    {"03", "判断与循环", "如果/否则、遍历/循环/当、链式比较"},
    {"04", "函数", "定义函数、作用域、递归"},
    {"05", "字典与结构化数据", "键值对、嵌套、计数器"},
    {"06", "文件与标准库", "文件读写、数学/时间/表格模块"},
    {"07", "综合实战", "记账程序：需求→设计→实现"},
    {"08", "语法糖", "多赋值解包/默认参数/推导式/文本插值"},
    {"09", "沙箱与 MCP", "沙箱三道保险/统一协议/MCP Server"},
    {"10", "包管理", "安装/卸载/列表/依赖解析"},
}};

int fail(const std::string& message) {
  write_stderr_text(message + "\n");
  return 1;
}

// A line break or a carriage return would end the comment and the heading
// the name is written into, and no other control character belongs in a
// name either (the next command would echo it to the terminal).
bool holds_control_character(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 .. U+009F, the C1 controls: C2 80 .. C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// The name inside the first program's interpolated text, where it reads
// back as written: a backslash escaped, braces doubled, and a backquote,
// which no escape can put inside the text, as an expression of its own.
std::string as_interpolated_text(std::string_view name) {
  std::string out;
  for (char c : name) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '{': out += "{{"; break;
      case '}': out += "}}"; break;
      case '`': out += "{\"`\"}"; break;
      default: out += c;
    }
  }
  return out;
}

// The name as a word of the shell command the user is told to type next:
// as it is when nothing in it means something to a shell, else quoted.
std::string as_shell_word(std::string_view name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || std::string_view("-_./+,@%:=").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

void run_tutorial_command() {
  std::string out = "== 青简教程（10 章）==\n";
  for (const Chapter& c : kChapters) {
    out += "  第";
    out += c.number;
    out += "章 ";
    out += c.title;
    out += "：";
    out += c.contents;
    out += '\n';
  }
  out += "\n完整教程见 docs/tutorial/ 目录，或访问项目 README 的教程索引。\n";
  write_stdout_text(out);
}

int run_new_project_command(std::string_view name) {
  if (holds_control_character(name)) return fail("项目名里有换行、回车这类控制字符，换个名字吧");
  std::string cwd;
  if (int err = current_directory(cwd)) return fail("拿不到当前目录：" + os_error_text(err));

  const std::string project = join_path_text(cwd, name);
  const std::string shown(name);
  struct stat st;
  if (::lstat(project.c_str(), &st) == 0) return fail("目录「" + shown + "」已存在，换个名字吧");
  if (::mkdir(project.c_str(), 0777) != 0) return fail("建目录失败：" + os_error_text(errno));

  const std::string hello = "# " + shown + " —— 你的第一个青简项目\n\n令 名字 = \"世界\"\n打印(\"你好，\" + 名字)\n打印(`这是 " +
                            as_interpolated_text(name) + " 项目的第一行代码`)\n";
  const std::string run = std::string(kExecutableName) + " hello.tvk";
  const std::string readme = "# " + shown + "\n\n运行 `" + run + "` 查看效果。\n";
  for (auto [file, text] : {std::pair{"hello.tvk", &hello}, std::pair{"说明.md", &readme}}) {
    OutcomeStatus written = replace_file_bytes(join_path_text(project, file), *text);
    if (!written) return fail("写文件失败：" + written.error());
  }

  const std::string where = utf8::decode_lossy(project);
  write_stdout_text("已创建项目「" + shown + "」：\n  " + where + "/hello.tvk\n  " + where + "/说明.md\n\n下一步：cd " +
                    as_shell_word(name) + " && " + run + "\n");
  return 0;
}

}  // namespace tovik
