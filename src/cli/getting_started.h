// Two commands for newcomers: the tutorial outline (教程, --tutorial) and
// the project scaffold (新项目, --new), which makes a directory with a first
// program and a read-me.
#pragma once

#include <string_view>

namespace tovik {

// Prints the outline of the ten tutorial chapters; the command's status is 0.
void run_tutorial_command();

// Creates the directory `name` under the current directory (an absolute name
// stands for itself) with hello.tvk and 说明.md. Refuses a path where
// anything already exists and makes no missing parent. Failures print one
// line on standard error and give 1; a directory made before a failed write
// is left in place. Success prints what was made and gives 0.
int run_new_project_command(std::string_view name);

}  // namespace tovik
