#include "cli/cli.h"

#include <cstdio>

namespace tovik {

int cli_main(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
    std::printf("tovik-tl 0.1.0\n");
    return 0;
  }
  std::fprintf(stderr, "这个版本还不能运行脚本。\n");
  return 2;
}

}  // namespace tovik
