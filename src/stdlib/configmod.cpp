// The 配置 module: configuration files (JSON, and the key-value text of
// stdlib/key_value_text.h) and nested configuration data held in ordinary
// dicts, read and set by dotted paths, deep-merged and flattened.
//
// No function changes its arguments: 设, 合并 and 展开 build new dicts, whose
// values are the same shared objects as in the input. Keys are matched by
// their display texts (the integer key 1 and the text key "1" are one key
// here), scanning entries in insertion order; the first match wins.
//
// Files are written whole or not at all (support/files/file_bytes.h), after the
// missing directories above them are made. Merging and flattening refuse a
// dict that contains itself, and nesting deeper than kConfigMaxDepth, rather
// than recursing without end.
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/sandbox.h"
#include "stdlib/json_codec.h"
#include "stdlib/key_value_text.h"
#include "stdlib/modules.h"
#include "support/files/file_bytes.h"
#include "support/files/file_replace.h"
#include "support/os_error.h"
#include "support/stack_guard.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// How deep 合并 and 展开 follow nested dicts.
constexpr size_t kConfigMaxDepth = 1000;

// The dict lookup cap of 取's failure description.
constexpr size_t kDescribedKeys = 8;

// The first entry whose key displays as `key`, or none.
std::optional<size_t> find_by_display(const std::vector<DictEntry>& entries, std::string_view key) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (value_to_display_string(entries[i].key) == key) return i;
  return std::nullopt;
}

std::vector<std::string> split_dotted(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 0;
  for (;;) {
    const size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) {
      segments.emplace_back(path.substr(start));
      return segments;
    }
    segments.emplace_back(path.substr(start, dot - start));
    start = dot + 1;
  }
}

// ---- files ---------------------------------------------------------------------

// The whole file as text, or none when it does not exist.
Result<std::optional<std::string>> read_config_file(const std::string& path) {
  std::string bytes;
  const int err = read_file_into(path, bytes);
  if (err == ENOENT) return std::optional<std::string>();
  std::string reason;
  if (err != 0) {
    reason = os_error_text(err);
  } else if (!utf8::is_valid(bytes)) {
    reason = "stream did not contain valid UTF-8";
  }
  if (!reason.empty()) return run_error(ErrorKind::FileError, "读配置文件「" + path + "」失败：" + reason);
  return std::optional<std::string>(std::move(bytes));
}

Status write_config_file(const std::string& path, std::string_view content) {
  const size_t slash = path.rfind('/');
  OutcomeStatus done;
  if (slash != std::string::npos) done = make_directories(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (done) done = replace_file_bytes(path, content);
  if (!done) return run_error(ErrorKind::FileError, "写配置文件「" + path + "」失败：" + done.error());
  return {};
}

RunResult missing_file(std::span<const Value> args, const std::string& path) {
  if (args.size() > 1) return args[1];
  return run_error(ErrorKind::FileError, "配置文件「" + path + "」不存在");
}

RunResult config_read_json(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("配置.读JSON"));
  const std::string path = value_to_display_string(args[0]);
  const std::optional<std::string> text = TVK_TRY(read_config_file(path));
  if (!text) return missing_file(args, path);
  RunResult value = json_text_to_value(*text);
  if (!value.ok())
    return run_error(ErrorKind::FileError, "配置文件「" + path + "」不是合法的 JSON：" + value.error().message);
  return value;
}

RunResult config_write_json(std::span<const Value> args, Host&) {
  const std::string path = value_to_display_string(args[0]);
  size_t indent = 2;
  if (args.size() > 2) {
    const Value& given = args[2];
    if (!given.is_int() || given.as_int() < 0) return run_error(ErrorKind::TypeError, "「缩进」要传 0 或正整数");
    // Refused before anything is built: the text grows with the width on
    // every line.
    if (given.as_int() > static_cast<i128>(kJsonMaxIndent))
      return run_error(ErrorKind::ValueError,
                       "缩进「" + value_to_display_string(given) + "」太大了，最多 " + std::to_string(kJsonMaxIndent));
    indent = static_cast<size_t>(given.as_int());
  }
  TVK_CHECK(check_sandbox_file_access("配置.写JSON"));
  std::string text(TVK_TRY(value_to_json_text(args[1], true, indent)).as_text());
  text += '\n';
  TVK_CHECK(write_config_file(path, text));
  return Value::text(path);
}

RunResult config_read_key_values(std::span<const Value> args, Host&) {
  const std::string path = value_to_display_string(args[0]);
  std::string separator = "=";
  if (args.size() > 2) {
    if (!args[2].is_text() || args[2].as_text().empty())
      return run_error(ErrorKind::TypeError, "「分隔符」要传非空文本");
    separator = std::string(args[2].as_text());
  }
  TVK_CHECK(check_sandbox_file_access("配置.读键值"));
  const std::optional<std::string> text = TVK_TRY(read_config_file(path));
  if (!text) return missing_file(args, path);
  // A byte-order mark (a Windows editor's) is no part of the first key.
  std::string_view body = *text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto parsed = parse_key_value_text(body, separator);
  if (!parsed.ok()) {
    const KeyValueLineError& bad = parsed.error();
    const std::string where = "配置文件「" + path + "」第 " + std::to_string(bad.line) + " 行";
    if (bad.kind == KeyValueLineError::Kind::EmptyKey) return run_error(ErrorKind::FileError, where + "的键是空的");
    return run_error(ErrorKind::FileError, where + "没有「" + separator + "」：" + bad.trimmed);
  }
  std::vector<DictEntry> pairs;
  pairs.reserve(parsed.value().size());
  for (KeyValueEntry& entry : parsed.value())
    pairs.push_back({Value::text(entry.key), Value::text(entry.value)});
  return dict_value_from_pairs(std::move(pairs));
}

RunResult config_write_key_values(std::span<const Value> args, Host&) {
  const std::string path = value_to_display_string(args[0]);
  if (!args[1].is(Tag::Dict)) return run_error(ErrorKind::TypeError, "「写键值」的第二个参数要传字典");
  std::string separator = " = ";
  if (args.size() > 2) {
    if (!args[2].is_text()) return run_error(ErrorKind::TypeError, "「分隔符」要传文本");
    separator = std::string(args[2].as_text());
  }
  // A file the reader cannot take back entry for entry is not written.
  if (trim_white_space(separator).empty() || separator.find('\n') != std::string::npos)
    return run_error(ErrorKind::ValueError,
                     "「分隔符」要有空白以外的字符，也不能含有换行：不然写出的文件读不回原来的键和值");
  std::string content;
  for (const DictEntry& entry : args[1].as_dict().entries()) {
    const std::string key = value_to_display_string(entry.key);
    // The reader drops a byte-order mark at the start of the file, so a
    // first key starting with U+FEFF would read back without it (or, with
    // nothing after the mark, as an empty key or a comment).
    if (content.empty() && key.starts_with("\xEF\xBB\xBF"))
      return run_error(ErrorKind::ValueError,
                       "键「" + key + "」没法原样写进键值文件：第一个键不能以 U+FEFF 开头，读的时候它会被当作字节顺序标记去掉");
    Expected<std::string, KeyValueFault> line =
        key_value_line(key, value_to_display_string(entry.value), separator);
    if (!line.ok() && line.error() == KeyValueFault::Value)
      return run_error(ErrorKind::ValueError, "键「" + key + "」的值没法原样写进键值文件：值里不能有换行");
    if (!line.ok())
      return run_error(ErrorKind::ValueError,
                       "键「" + key + "」没法原样写进键值文件：键不能是空的，不能以「#」开头，两端不能有空白，也不能含有换行或分隔符「" +
                           std::string(key_value_read_separator(separator)) + "」");
    content += line.value();
    content += '\n';
  }
  TVK_CHECK(check_sandbox_file_access("配置.写键值"));
  TVK_CHECK(write_config_file(path, content));
  return Value::text(path);
}

// ---- dotted paths -----------------------------------------------------------------

// A list index of 取: digits only (leading zeros and one "+" allowed) and
// below the length.
std::optional<size_t> list_index(std::string_view segment, size_t length) {
  if (segment.starts_with('+')) segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  size_t n = 0;
  for (const char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
    if (n >= length) return std::nullopt;  // also stops the number from growing past any length
  }
  return n;
}

std::string describe_step(const Value& at) {
  if (at.is_list()) return "一个 " + std::to_string(at.as_list().items.size()) + " 项的列表";
  if (at.is(Tag::Dict)) {
    const std::vector<DictEntry> entries = at.as_dict().copy_entries();
    if (entries.empty()) return "空字典";
    std::string out = "这些键：";
    for (size_t i = 0; i < entries.size() && i < kDescribedKeys; ++i) {
      if (i > 0) out += "、";
      out += value_to_display_string(entries[i].key);
    }
    if (entries.size() > kDescribedKeys) out += "…等 " + std::to_string(entries.size()) + " 个";
    return out;
  }
  return value_type_name(at) + " 类型";
}

std::string joined_segments(const std::vector<std::string>& segments, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += '.';
    out += segments[i];
  }
  return out;
}

RunResult config_get(std::span<const Value> args, Host&) {
  if (!args[1].is_text() || args[1].as_text().empty())
    return run_error(ErrorKind::TypeError, "「取」的路径要传非空文本");
  const std::vector<std::string> segments = split_dotted(args[1].as_text());
  Value current = args[0];
  for (size_t k = 0; k < segments.size(); ++k) {
    std::optional<Value> next;
    if (current.is(Tag::Dict)) {
      const std::vector<DictEntry> entries = current.as_dict().copy_entries();
      if (std::optional<size_t> i = find_by_display(entries, segments[k])) next = entries[*i].value;
    } else if (current.is_list()) {
      const ValueVector& items = current.as_list().items;
      if (std::optional<size_t> i = list_index(segments[k], items.size())) next = items[*i];
    }
    if (!next) {
      if (args.size() > 2) return args[2];
      const std::string parent = k == 0 ? std::string("<根>") : joined_segments(segments, k);
      return run_error(ErrorKind::ValueError, "配置里没有「" + joined_segments(segments, k + 1) + "」这一段（「" + parent +
                                                  "」下面是" + describe_step(current) + "）");
    }
    current = std::move(*next);
  }
  return current;
}

RunResult config_set(std::span<const Value> args, Host&) {
  if (!args[0].is(Tag::Dict)) return run_error(ErrorKind::TypeError, "「设」的第一个参数要传字典");
  if (!args[1].is_text() || args[1].as_text().empty())
    return run_error(ErrorKind::TypeError, "「设」的路径要传非空文本");
  const std::vector<std::string> segments = split_dotted(args[1].as_text());
  // The dicts the path already leads through: levels[k] holds the k-th
  // segment. Each is copied with its one entry changed, so the siblings of
  // every segment stay (setting 数据库.端口 keeps 数据库.主机) and the
  // argument itself is untouched. Below the last existing dict the path is
  // built of fresh single-entry dicts.
  std::vector<const DictObject*> levels{&args[0].as_dict()};
  for (size_t k = 0; k + 1 < segments.size(); ++k) {
    const std::vector<DictEntry> entries = levels.back()->copy_entries();
    const std::optional<size_t> i = find_by_display(entries, segments[k]);
    if (!i || !entries[*i].value.is(Tag::Dict)) break;
    levels.push_back(&entries[*i].value.as_dict());
  }
  Value value = args[2];
  for (size_t k = segments.size(); k-- > 0;) {
    std::vector<DictEntry> entries;
    if (k < levels.size()) entries = levels[k]->copy_entries();
    if (const std::optional<size_t> i = find_by_display(entries, segments[k])) {
      entries[*i].value = std::move(value);
    } else {
      entries.push_back({Value::text(segments[k]), std::move(value)});
    }
    value = dict_value_from_pairs(std::move(entries));
  }
  return value;
}

// ---- merge and flatten ------------------------------------------------------------

RunError self_containing(std::string_view function) {
  return run_error(ErrorKind::ValueError,
                   "「" + std::string(function) + "」的字典包含了它自己，" + std::string(function) + "下去没有尽头");
}

RunError too_deep(std::string_view function) {
  return run_error(ErrorKind::ValueError, "「" + std::string(function) + "」的字典嵌套超过 " +
                                              std::to_string(kConfigMaxDepth) + " 层，没法" + std::string(function));
}

// A short machine stack (a small `ulimit -s`) ends the walk before the depth
// limit: that is the stack's fault, not the dict's, and the message says so.
std::optional<RunError> depth_refusal(std::string_view function, size_t depth) {
  if (depth >= kConfigMaxDepth) return too_deep(function);
  if (!stack_headroom(kValueRecursionReserve))
    return run_error_generic("「" + std::string(function) + "」的字典套得太深，机器栈快用完了");
  return std::nullopt;
}

// The pairs of dicts being merged, outermost first: meeting a pair again
// means the merge would go round for ever.
using MergeStack = std::vector<std::pair<const Object*, const Object*>>;

Result<Value> deep_merge(const Value& base, const Value& overlay, MergeStack& stack) {
  const std::pair<const Object*, const Object*> pair{base.object(), overlay.object()};
  for (const auto& open : stack)
    if (open == pair) return self_containing("合并");
  if (auto refused = depth_refusal("合并", stack.size())) return std::move(*refused);
  stack.push_back(pair);
  std::vector<DictEntry> result = base.as_dict().copy_entries();
  // Each key's display text once, to the first entry showing it: finding
  // every overlay key by walking the result would cost the product of the
  // two sizes.
  std::unordered_map<std::string, size_t> shown;
  shown.reserve(result.size());
  for (size_t k = 0; k < result.size(); ++k) shown.emplace(value_to_display_string(result[k].key), k);
  for (const DictEntry& entry : overlay.as_dict().entries()) {
    const auto [place, added] = shown.emplace(value_to_display_string(entry.key), result.size());
    if (added) {
      result.push_back(entry);
      continue;
    }
    Value& into = result[place->second].value;
    if (into.is(Tag::Dict) && entry.value.is(Tag::Dict)) {
      into = TVK_TRY(deep_merge(into, entry.value, stack));
    } else {
      into = entry.value;
    }
  }
  stack.pop_back();
  return dict_value_from_pairs(std::move(result));
}

RunResult config_merge(std::span<const Value> args, Host&) {
  if (!args[0].is(Tag::Dict) || !args[1].is(Tag::Dict))
    return run_error(ErrorKind::TypeError, "「合并」的两个参数都要传字典");
  MergeStack stack;
  return deep_merge(args[0], args[1], stack);
}

// The dicts being flattened, outermost first.
Status flatten_into(const Value& dict, const std::string& prefix, std::vector<const Object*>& open,
                    std::vector<DictEntry>& out) {
  for (const Object* o : open)
    if (o == dict.object()) return self_containing("展开");
  if (auto refused = depth_refusal("展开", open.size())) return std::move(*refused);
  open.push_back(dict.object());
  for (const DictEntry& entry : dict.as_dict().entries()) {
    std::string key = prefix + value_to_display_string(entry.key);
    if (entry.value.is(Tag::Dict) && !entry.value.as_dict().empty()) {
      TVK_CHECK(flatten_into(entry.value, key + ".", open, out));
    } else {
      out.push_back({Value::text(key), entry.value});
    }
  }
  open.pop_back();
  return {};
}

RunResult config_flatten(std::span<const Value> args, Host&) {
  if (!args[0].is(Tag::Dict)) return run_error(ErrorKind::TypeError, "「展开」的第一个参数要传字典");
  std::string prefix;
  if (args.size() > 1) {
    if (!args[1].is_text()) return run_error(ErrorKind::TypeError, "「展开」的前缀要传文本");
    prefix = std::string(args[1].as_text());
  }
  std::vector<const Object*> open;
  std::vector<DictEntry> pairs;
  TVK_CHECK(flatten_into(args[0], prefix, open, pairs));
  return dict_value_from_pairs(std::move(pairs));
}

constexpr NativeFunctionDef kConfigFunctions[] = {
    {"读JSON", {"路径", "默认"}, 1, false, config_read_json,
     "读 JSON 配置文件：读JSON(\"设置.json\", {})；文件不存在时返回默认值，没给默认值就报错。"},
    {"写JSON", {"路径", "数据", "缩进"}, 2, false, config_write_json,
     "把数据写成分行缩进的 JSON 配置文件（缩进默认 2），缺的目录会先建好；返回路径。"},
    {"读键值", {"路径", "默认", "分隔符"}, 1, false, config_read_key_values,
     "读「键 = 值」一行一条的配置文件，得到文本字典；# 开头的是注释，文件不存在时返回默认值。"},
    {"写键值", {"路径", "配置", "分隔符"}, 2, false, config_write_key_values,
     "把字典写成「键 = 值」一行一条的配置文件，需要时给值加引号，读键值能原样读回；返回路径。"},
    {"取", {"配置", "路径", "默认"}, 2, false, config_get, "按点号路径取嵌套值：`取(配置, \"数据库.端口\", 5432)`。"},
    {"设", {"配置", "路径", "值"}, 3, false, config_set,
     "按点号路径设一个值，返回新字典、不改原来的：设(配置, \"数据库.端口\", 5433)。"},
    {"合并", {"基础", "覆盖"}, 2, false, config_merge, "把两个字典逐层合并成新字典，同名的键以覆盖里的为准。"},
    {"展开", {"配置", "前缀"}, 1, false, config_flatten,
     "把嵌套字典展平成一层点号键：展开({\"a\": {\"b\": 1}}) 得到 {\"a.b\": 1}。"},
};
static_assert(native_rows_well_formed(kConfigFunctions));

}  // namespace

const NativeModule kConfigModule{"配置", NativeFamily::Library, kConfigFunctions};

}  // namespace tovik
