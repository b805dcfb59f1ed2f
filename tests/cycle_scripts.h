// Scripts that leave reference cycles behind, each cycle holding an open
// file, and a count of the process's open descriptors: a file is closed when
// its object is freed, so the count shows whether an engine freed every
// cycle when it went.
#pragma once

#include <dirent.h>

#include <string>

namespace tovik::test {

inline int open_descriptor_count() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// Six cycles, six files left open: a list holding itself, an instance
// holding itself, a dict holding itself, a closure that calls itself, an
// instance stored on its own class, and an instance holding itself in a
// field past the ones it keeps in itself.
inline std::string cycle_script(const std::string& path) {
  const std::string open = "打开(\"" + path + "\", \"写\")";
  return "b = [" + open + "]\n"
         "b.追加(b)\n"
         "类 甲:\n"
         "    函数 初始化(自身, 文件):\n"
         "        自身.文件 = 文件\n"
         "        自身.我 = 自身\n"
         "甲(" + open + ")\n"
         "d = {\"文件\": " + open + "}\n"
         "d[\"自己\"] = d\n"
         "函数 造():\n"
         "    文件 = " + open + "\n"
         "    函数 递归(n):\n"
         "        返回 文件 如果 n == 0 否则 递归(n - 1)\n"
         "    返回 递归\n"
         "r = 造()\n"
         "类 乙:\n"
         "    无 = 空\n"
         "乙.唯一 = 乙()\n"
         "乙.唯一.文件 = " + open + "\n"
         "类 丙:\n"
         "    函数 初始化(自身, 文件):\n"
         "        自身.一 = 1\n"
         "        自身.二 = 2\n"
         "        自身.三 = 3\n"
         "        自身.四 = 4\n"
         "        自身.文件 = 文件\n"
         "        自身.我 = 自身\n"
         "丙(" + open + ")\n"
         "b = 空\n"
         "d = 空\n"
         "r = 空\n";
}

}  // namespace tovik::test
