// The html module: HTML fragments built as texts. Content and attribute
// values are escaped (& < > " ' as entities) unless the content is a raw
// fragment made by html.原样; every function but 原样 returns a plain text,
// so an element nested in another is escaped unless it is wrapped first.
//
// Tag and attribute names are written as they are, so they must be plain
// names: a letter or "_" first, then letters, digits, "_", "-" or ":". Any
// other name is refused, which keeps markup from being injected through a
// name. An attribute name is checked as the script spelt it, before 类名 and
// 对应 become class and for and "_" becomes "-".
#include <string>
#include <string_view>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

// Element content: a raw fragment as it is, anything else escaped.
void append_content(std::string& out, const Value& v) {
  if (v.is(Tag::HtmlRaw)) {
    out += v.as_text();
    return;
  }
  append_escaped(out, DisplayText(v));
}

bool is_plain_name(std::string_view name) {
  if (name.empty()) return false;
  size_t at = 0;
  const char32_t first = utf8::decode(name, at);
  if (first != '_' && !is_alphabetic(first)) return false;
  while (at < name.size()) {
    const char32_t c = utf8::decode(name, at);
    if (c != '_' && c != '-' && c != ':' && !is_alphanumeric(c)) return false;
  }
  return true;
}

constexpr std::string_view kPlainNameRule = "要以字母或下划线开头，只含字母、数字、下划线、连字符和冒号";

Result<std::string> render_html_attributes(const Value* attributes) {
  std::string out;
  if (attributes == nullptr || attributes->is_null()) return out;
  if (!attributes->is(Tag::Dict))
    return run_error(ErrorKind::TypeError, "属性要传字典，例如 标签(\"p\", \"内容\", {\"类名\": \"提示\"})");
  for (const DictEntry& entry : attributes->as_dict().entries()) {
    std::string name = value_to_display_string(entry.key);
    if (!is_plain_name(name))
      return run_error(ErrorKind::ValueError, "属性名「" + name + "」不能用：" + std::string(kPlainNameRule));
    if (name == "类名") name = "class";
    if (name == "对应") name = "for";
    for (char& c : name)
      if (c == '_') c = '-';
    out += ' ';
    out += name;
    if (entry.value.is_null()) continue;
    out += "=\"";
    append_escaped(out, DisplayText(entry.value));
    out += '"';
  }
  return out;
}

const Value* optional_arg(std::span<const Value> args, size_t index) {
  return args.size() > index ? &args[index] : nullptr;
}

// The element name of 标签 and 空元素: a non-empty text that is a plain name.
Result<std::string_view> element_name(const Value& v, std::string_view function) {
  if (!v.is_text() || v.as_text().empty())
    return run_error(ErrorKind::TypeError, "「" + std::string(function) + "」的第一个参数要是标签名（非空文本）");
  if (!is_plain_name(v.as_text()))
    return run_error(ErrorKind::ValueError, "「" + std::string(function) + "」的标签名「" + std::string(v.as_text()) +
                                                "」不能用：" + std::string(kPlainNameRule));
  return v.as_text();
}

RunResult html_escape_value(std::span<const Value> args, Host&) {
  return Value::text(html_escape(DisplayText(args[0])));
}

RunResult html_raw(std::span<const Value> args, Host&) {
  if (args[0].is(Tag::HtmlRaw)) return args[0];
  return make_html_raw(value_to_display_string(args[0]));
}

RunResult html_tag(std::span<const Value> args, Host&) {
  const std::string_view name = TVK_TRY(element_name(args[0], "标签"));
  const std::string attributes = TVK_TRY(render_html_attributes(optional_arg(args, 2)));
  std::string out = "<";
  out += name;
  out += attributes;
  out += '>';
  if (args.size() > 1) append_content(out, args[1]);
  out += "</";
  out += name;
  out += '>';
  return Value::text(out);
}

RunResult html_void_element(std::span<const Value> args, Host&) {
  const std::string_view name = TVK_TRY(element_name(args[0], "空元素"));
  const std::string attributes = TVK_TRY(render_html_attributes(optional_arg(args, 1)));
  std::string out = "<";
  out += name;
  out += attributes;
  out += " />";
  return Value::text(out);
}

RunResult html_link(std::span<const Value> args, Host&) {
  const std::string attributes = TVK_TRY(render_html_attributes(optional_arg(args, 2)));
  std::string out = "<a href=\"";
  append_escaped(out, DisplayText(args[1]));
  out += '"';
  out += attributes;
  out += '>';
  append_content(out, args[0]);
  out += "</a>";
  return Value::text(out);
}

RunResult render_html_list(std::span<const Value> args, std::string_view kind, std::string_view label) {
  const std::string attributes = TVK_TRY(render_html_attributes(optional_arg(args, 1)));
  Result<std::vector<Value>> items = native_arg_to_items(args[0]);
  if (!items.ok()) return run_error(ErrorKind::TypeError, "「" + std::string(label) + "列表」的内容要传列表");
  std::string out = "<";
  out += kind;
  out += attributes;
  out += '>';
  for (const Value& item : items.value()) {
    out += "<li>";
    append_content(out, item);
    out += "</li>";
  }
  out += "</";
  out += kind;
  out += '>';
  return Value::text(out);
}

RunResult html_ordered_list(std::span<const Value> args, Host&) { return render_html_list(args, "ol", "有序"); }
RunResult html_unordered_list(std::span<const Value> args, Host&) { return render_html_list(args, "ul", "无序"); }

constexpr NativeFunctionDef kHtmlFunctions[] = {
    {"转义", {"值"}, 1, false, html_escape_value, "把 & < > \" ' 换成实体，文本就能安全地放进 HTML：转义(\"<b>\") → &lt;b&gt;。"},
    {"原样", {"值"}, 1, false, html_raw, "标成现成的 HTML 片段，放进标签时不再转义：标签(\"div\", 原样(\"<b>粗</b>\"))。"},
    {"标签", {"名", "内容", "属性"}, 1, false, html_tag,
     "生成一个标签：`标签(\"p\", \"你好\", {\"类名\": \"提示\"})` → `<p class=\"提示\">你好</p>`。"},
    {"空元素", {"名", "属性"}, 1, false, html_void_element, "生成没有内容的元素：空元素(\"img\", {\"src\": \"a.png\"}) → <img src=\"a.png\" />。"},
    {"链接", {"文字", "地址", "属性"}, 2, false, html_link, "生成链接：链接(\"首页\", \"/\") → <a href=\"/\">首页</a>；地址和文字都会转义。"},
    {"属性文本", {"值"}, 1, false, html_escape_value, "转义成可以放进属性值的文本，和 转义 相同。"},
    {"有序列表", {"项目", "属性"}, 1, false, html_ordered_list, "每项一个 <li>，包成 <ol>：有序列表([\"甲\", \"乙\"])。"},
    {"无序列表", {"项目", "属性"}, 1, false, html_unordered_list, "每项一个 <li>，包成 <ul>：无序列表([\"甲\", \"乙\"])。"},
};
static_assert(native_rows_well_formed(kHtmlFunctions));

}  // namespace

const NativeModule kHtmlModule{"html", NativeFamily::Library, kHtmlFunctions};

}  // namespace tovik
