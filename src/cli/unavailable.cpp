/*
 * Builds the complete line first, so one call writes it, newline included.
 */
#include "cli/unavailable.h"

#include <string>

#include "cli/io.h"

namespace tovik {

int report_unavailable(std::string_view feature) {
  std::string line = "这个版本还没有「";
  line += feature;
  line += "」功能\n";
  write_stderr_text(line);
  return 2;
}

}  // namespace tovik
