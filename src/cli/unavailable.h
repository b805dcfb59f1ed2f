// Commands whose subsystem this build does not have yet answer with one
// Chinese line on standard error and the misuse status, so scripts and
// editors that call them fail clearly instead of running something else.
#pragma once

#include <string_view>

namespace tovik {

// Writes "这个版本还没有「feature」功能" and gives 2.
int report_unavailable(std::string_view feature);

}  // namespace tovik
