// The 参数 module: command words (typically 系统.参数()) parsed into option
// values, a command word and positional arguments.
//
// A script declares a parser with 新建, adds value options (选项) and
// switches (标志), and parses a word list against it; or it parses against a
// dict of option names and defaults in one step. Parsers live in a registry
// of the calling thread that only grows: a handle is a parser's position
// plus 1 and stays valid for the thread's life; a handle of another thread
// (or one made up) is refused as no longer valid. Parsing calls no script
// code and changes no parser.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

struct ArgOption {
  Value default_value;  // 假 for a switch
  std::string name;     // without the leading "--"
  std::string description;
  bool is_flag = false;
};

struct ArgParser {
  std::string name;
  std::string description;
  std::vector<ArgOption> options;  // declaration order
};

std::vector<ArgParser>& parser_registry() {
  thread_local std::vector<ArgParser> parsers;
  return parsers;
}

std::string text_of(const Value& v) { return std::string(DisplayText(v).view()); }

// The registry position a handle argument names; refused before the
// registry is consulted when it is no positive integer.
Result<size_t> handle_position(const Value& handle) {
  if (!handle.is_int() || handle.as_int() <= 0)
    return run_error(ErrorKind::TypeError, "这个值不是参数解析器（要用 参数.新建(...) 造一个）");
  return static_cast<size_t>(std::min<i128>(handle.as_int() - 1, static_cast<i128>(SIZE_MAX)));
}

Result<ArgParser*> parser_at(size_t position) {
  std::vector<ArgParser>& parsers = parser_registry();
  if (position >= parsers.size()) return run_error(ErrorKind::RuntimeError, "参数解析器已失效");
  return &parsers[position];
}

RunResult args_new(std::span<const Value> args, Host&) {
  std::vector<ArgParser>& parsers = parser_registry();
  parsers.push_back(ArgParser{text_of(args[0]), args.size() > 1 ? text_of(args[1]) : std::string(), {}});
  return Value::integer(static_cast<int64_t>(parsers.size()));
}

// Appends an option to the parser of args[0] and answers the handle.
RunResult add_option(std::span<const Value> args, ArgOption option, std::optional<size_t> description_at) {
  const size_t position = TVK_TRY(handle_position(args[0]));
  option.name = text_of(args[1]);
  if (description_at && args.size() > *description_at) option.description = text_of(args[*description_at]);
  ArgParser* parser = TVK_TRY(parser_at(position));
  parser->options.push_back(std::move(option));
  return args[0];
}

// A value option given without a default has 空 as its default.
RunResult args_option(std::span<const Value> args, Host&) {
  return add_option(args, ArgOption{args.size() > 2 ? args[2] : Value::null(), {}, {}, false}, 3);
}

RunResult args_flag(std::span<const Value> args, Host&) {
  return add_option(args, ArgOption{Value::boolean(false), {}, {}, true}, 2);
}

RunResult args_usage(std::span<const Value> args, Host&) {
  const ArgParser* parser = TVK_TRY(parser_at(TVK_TRY(handle_position(args[0]))));
  std::string out = "用法：" + parser->name + " [命令] [选项]";
  if (!parser->description.empty()) out += "\n  " + parser->description;
  if (!parser->options.empty()) out += "\n选项：";
  for (const ArgOption& option : parser->options) {
    out += "\n  --" + option.name;
    if (option.is_flag) {
      // The name padded to ten characters, then one blank.
      const size_t width = utf8::char_count(option.name);
      if (width < 10) out.append(10 - width, ' ');
      out += " " + option.description;
    } else {
      out += " <值>     " + option.description + "（默认 " + value_to_display_string(option.default_value) + "）";
    }
  }
  return Value::text(out);
}

RunError unknown_option_error(std::string_view name, const std::vector<ArgOption>& options) {
  std::string declared;
  for (const ArgOption& option : options) {
    if (!declared.empty()) declared += "、";
    declared += "--" + option.name;
  }
  if (declared.empty()) declared = "（没有）";
  return run_error(ErrorKind::RuntimeError, "不认识选项「--" + std::string(name) + "」。已声明的有：" + declared +
                                                "\n（敲错了？跑 `--帮助` 看用法）");
}

// The first declared option of that name.
std::optional<size_t> find_option(const std::vector<ArgOption>& options, std::string_view name) {
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].name == name) return i;
  return std::nullopt;
}

RunResult parse_command_words(const std::vector<ArgOption>& options, const std::vector<Value>& items) {
  std::vector<Value> values;
  values.reserve(options.size());
  for (const ArgOption& option : options) values.push_back(option.default_value);
  std::string command;
  std::vector<Value> positional;

  for (size_t i = 0; i < items.size(); ++i) {
    const DisplayText shown(items[i]);
    const std::string_view word = shown.view();
    if (word == "--") {
      positional.insert(positional.end(), items.begin() + static_cast<std::ptrdiff_t>(i) + 1, items.end());
      break;
    }
    if (word.size() > 2 && word.starts_with("--")) {
      const std::string_view body = word.substr(2);
      if (const size_t eq = body.find('='); eq != std::string_view::npos) {
        const std::string_view name = body.substr(0, eq);
        const std::optional<size_t> found = find_option(options, name);
        if (!found) return unknown_option_error(name, options);
        if (options[*found].is_flag)
          return run_error(ErrorKind::RuntimeError, "「--" + std::string(name) + "」是个开关，不该给值");
        values[*found] = Value::text(body.substr(eq + 1));
        continue;
      }
      const std::optional<size_t> found = find_option(options, body);
      if (!found) return unknown_option_error(body, options);
      if (options[*found].is_flag) {
        values[*found] = Value::boolean(true);
        continue;
      }
      if (i + 1 == items.size())
        return run_error(ErrorKind::RuntimeError, "「--" + std::string(body) + "」后面要跟一个值");
      values[*found] = items[++i];
      continue;
    }
    // An empty command counts as none, so the next plain word replaces it.
    if (command.empty() && positional.empty()) {
      command = word;
    } else {
      positional.push_back(items[i]);
    }
  }

  // One entry per option name: a later option of a name already declared
  // would otherwise overwrite, with its default, the value parsed into the
  // first one.
  std::vector<DictEntry> pairs;
  pairs.reserve(options.size() + 2);
  for (size_t i = 0; i < options.size(); ++i)
    if (find_option(options, options[i].name) == i) pairs.push_back({Value::text(options[i].name), values[i]});
  pairs.push_back({Value::text("命令"), Value::text(command)});
  pairs.push_back({Value::text("位置"), make_list(std::move(positional))});
  return dict_value_from_pairs(std::move(pairs));
}

// Two forms: a handle and a word list, or a word list and a dict mapping
// option names to defaults (a 布尔 default makes a switch).
RunResult args_parse(std::span<const Value> args, Host&) {
  if (args[0].is_int() && args[0].as_int() > 0) {
    const std::vector<Value> items = TVK_TRY(native_arg_to_items(args[1]));
    const ArgParser* parser = TVK_TRY(parser_at(TVK_TRY(handle_position(args[0]))));
    return parse_command_words(parser->options, items);
  }
  if (!args[1].is(Tag::Dict))
    return run_error(ErrorKind::TypeError,
                     "「参数.解析」的第二个参数要是字典，得到了「" + value_type_name(args[1]) + "」");
  std::vector<ArgOption> options;
  for (const DictEntry& entry : args[1].as_dict().entries())
    options.push_back(ArgOption{entry.value, text_of(entry.key), {}, entry.value.is(Tag::Bool)});
  const std::vector<Value> items = TVK_TRY(native_arg_to_items(args[0]));
  return parse_command_words(options, items);
}

constexpr NativeFunctionDef kArgsFunctions[] = {
    {"新建", {"名字", "说明"}, 1, false, args_new, "造一个参数解析器，返回它的句柄：新建(\"工具\", \"处理文件\")。"},
    {"选项", {"句柄", "名", "默认", "说明"}, 2, false, args_option,
     "给解析器加一个带值的选项 --名，没给就用默认值（不写默认就是 空）；返回句柄，可以接着加。"},
    {"标志", {"句柄", "名", "说明"}, 2, false, args_flag, "给解析器加一个开关 --名：出现就是 真，否则 假；返回句柄。"},
    {"用法", {"句柄"}, 1, false, args_usage, "生成解析器的用法说明文本，列出每个选项和它的默认值。"},
    {"解析", {"句柄", "参数们"}, 2, false, args_parse,
     "把命令行词语解析成字典：各选项的值，加上「命令」和「位置」；也可以写成 解析(参数们, {\"n\": 1, \"v\": 假})。"},
};
static_assert(native_rows_well_formed(kArgsFunctions));

}  // namespace

const NativeModule kArgsModule{"参数", NativeFamily::Library, kArgsFunctions};

}  // namespace tovik
