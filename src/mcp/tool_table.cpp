// The one table of tools: descriptor texts, input properties and the
// function behind each name, in the order tools/list shows them.
#include <array>
#include <span>

#include "mcp/tools.h"

namespace tovik {

namespace {

// One argument as tools/list shows it. The name must be spelled as the key the tool's function
// reads, or a client's value is silently replaced by the default.
struct McpPropertyRow {
  std::string_view name;
  std::string_view type;  // "string", "number" or "boolean"
  std::string_view description;
};

// The properties are only viewed, so the arrays behind them must outlive the table; those below
// do, being constants at namespace scope. The function returns the whole answer document as text,
// errors included.
struct McpToolRow {
  std::string_view name;
  std::string_view description;
  std::span<const McpPropertyRow> properties;
  std::string_view required;  // empty: none
  std::string (*run)(const Json& arguments);
};

// The default named in the timeout text is only told to the client; the one applied is the
// fallback passed in mcp_tool_run_script, so change both together.
constexpr McpPropertyRow kRunScriptProperties[] = {
    {"script", "string", "要执行的青简源码"},
    {"timeout", "number", "超时秒数，默认 5"},
    {"allow_write", "boolean", "是否允许文件读写，默认否"},
    {"allow_python", "boolean", "是否允许 Python 桥接导入，默认否"},
};
constexpr McpPropertyRow kEvalExprProperties[] = {{"expr", "string", "要求值的表达式"}};
constexpr McpPropertyRow kCheckSourceProperties[] = {{"source", "string", "要检查的青简源码"}};
constexpr McpPropertyRow kLookupErrorProperties[] = {
    {"code", "string", "错误码，如 E2002；也接受静态检查码如 name.undefined"},
};
constexpr McpPropertyRow kLookupStdlibProperties[] = {
    {"module", "string", "标准库模块名，如 数学 / 容器 / 迭代 / 正则"},
    {"function", "string", "可选，模块内的函数名；不传则列出整个模块"},
};
// Here too the default of 4 is applied elsewhere, in mcp_tool_format_source.
constexpr McpPropertyRow kFormatSourceProperties[] = {
    {"source", "string", "要格式化的青简源码"},
    {"indent", "number", "缩进空格数，默认 4"},
};

// The size must match the rows: too many rows do not compile, but too few would leave a blank row
// whose empty name matches a call with an empty name and whose function pointer is null.
constexpr std::array<McpToolRow, 7> kMcpTools = {{
    {"run_script", "在沙箱里执行一段青简（中文编程语言）脚本，返回执行结果。脚本用中文关键字（函数/如果/遍历/打印…）。",
     kRunScriptProperties, "script", mcp_tool_run_script},
    {"eval_expr", "在沙箱里求值一个青简表达式，返回其值。", kEvalExprProperties, "expr", mcp_tool_eval_expr},
    {"describe_language", "返回青简语言卡（语法速查 + 内建 API），供 agent 学习如何写青简代码。", {}, "",
     mcp_tool_describe_language},
    {"check_source",
     "对一段青简源码做静态检查（不运行），返回未定义名 / 遮蔽内建 / 未使用变量 / 可疑相等等问题。"
     "写代码后自查、或排查「为什么编辑器画了黄线」时用。",
     kCheckSourceProperties, "source", mcp_tool_check_source},
    {"lookup_error", "查青简错误码的含义。拿到报错里的 E 码（如 E2002）后，用它换到中文标题、触发类与修复建议。",
     kLookupErrorProperties, "code", mcp_tool_lookup_error},
    {"lookup_stdlib",
     "查青简标准库的用法。传模块名列出该模块全部函数与签名；再传函数名则返回该函数的说明。"
     "遇到「这个功能有没有内建」时先查这里，别自己手写。",
     kLookupStdlibProperties, "module", mcp_tool_lookup_stdlib},
    {"format_source", "按青简官方风格格式化一段源码（统一缩进与空格），返回格式化后的代码。", kFormatSourceProperties,
     "source", mcp_tool_format_source},
}};

// For eval_expr this gives type "object", a properties object with the one key "expr", and
// required ["expr"]. A tool without properties still gets an empty properties object.
JsonOut mcp_input_schema(std::span<const McpPropertyRow> rows, std::string_view required) {
  JsonOut properties = JsonOut::object();
  for (const McpPropertyRow& row : rows) {
    properties.add(std::string(row.name), json_out_object_from_pairs({
                                              {"type", JsonOut::string(std::string(row.type))},
                                              {"description", JsonOut::string(std::string(row.description))},
                                          }));
  }
  JsonOut schema = json_out_object_from_pairs({
      {"type", JsonOut::string("object")},
      {"properties", std::move(properties)},
  });
  // The whole text becomes a single array element, so a row can require one argument at most; with
  // none, the key is left out.
  if (!required.empty()) {
    JsonOut names = JsonOut::array();
    names.push_back(JsonOut::string(std::string(required)));
    schema.add("required", std::move(names));
  }
  return schema;
}

JsonOut mcp_tool_descriptor(const McpToolRow& tool) {
  return json_out_object_from_pairs({
      {"name", JsonOut::string(std::string(tool.name))},
      {"description", JsonOut::string(std::string(tool.description))},
      {"inputSchema", mcp_input_schema(tool.properties, tool.required)},
  });
}

}  // namespace

JsonOut list_mcp_tools() {
  JsonOut tools = JsonOut::array();
  for (const McpToolRow& tool : kMcpTools) tools.push_back(mcp_tool_descriptor(tool));
  return tools;
}

// Names must match exactly, case included. The schema is not applied here: a missing required
// argument reaches the function, which reads it as its default, such as an empty source. An
// unknown name gets an error document like a failed tool's.
std::string call_mcp_tool(std::string_view name, const Json& arguments) {
  for (const McpToolRow& tool : kMcpTools) {
    if (tool.name == name) return tool.run(arguments);
  }
  return mcp_tool_error_json("未知工具 " + std::string(name));
}

// The error object holds the message alone, without the null code, line and other members that a
// syntax error or a failed script run carries.
std::string mcp_tool_error_json(std::string_view message) {
  return json_out_to_text(json_out_object_from_pairs({
      {"ok", JsonOut::boolean(false)},
      {"error", json_out_object_from_pairs({{"message", JsonOut::string(std::string(message))}})},
  }));
}

}  // namespace tovik
