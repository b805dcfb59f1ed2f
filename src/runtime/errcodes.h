// The error-code catalogue: four constant tables shared by every front end
// (the runner, the REPL, the checker, the servers and the 错误 command), so a
// code shows the same title everywhere. Lookups scan from the first row.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

struct ErrorSection {
  std::string_view prefix;
  std::string_view name;
  std::string_view description;
};

struct ErrorCodeEntry {
  std::string_view code;
  std::string_view title;
};

inline constexpr std::array<ErrorCodeEntry, 32> kErrorCodes = {{
    {"E0100", "词法错误"},
    {"E0101", "缩进错误"},
    {"E0102", "缩进混用了 Tab 和空格"},
    {"E0103", "缩进中出现了全角空格"},
    {"E0104", "字符串没有正常结束"},
    {"E0105", "无法识别的字符"},
    {"E0106", "关键字与后面的内容粘连了"},
    {"E0200", "语法错误"},
    {"E0201", "这里出现了意外的内容"},
    {"E0202", "这个语句需要一个代码块"},
    {"E0203", "这里少了冒号「：」"},
    {"E0204", "这里需要一个名字"},
    {"E0205", "括号没有闭合"},
    {"E0300", "语义错误"},
    {"E0301", "找不到这个名字"},
    {"E0302", "找不到这个函数"},
    {"E0303", "类型不匹配"},
    {"E0304", "这个名字不能重复定义"},
    {"E0305", "这个东西不能调用"},
    {"E2000", "运行期错误"},
    {"E2001", "不能除以零"},
    {"E2002", "类型错误"},
    {"E2003", "索引越界"},
    {"E2004", "找不到这个键"},
    {"E2005", "数值不对"},
    {"E2006", "这个东西不能调用"},
    {"E2007", "文件错误"},
    {"E2008", "断言没通过"},
    {"E2009", "异常"},
    {"E2997", "（内部）继续"},
    {"E2998", "（内部）迭代结束"},
    {"E2999", "（内部）中断"},
}};

// The title of a code of kErrorCodes, or none.
std::optional<std::string_view> error_code_title(std::string_view code);

}  // namespace tovik
