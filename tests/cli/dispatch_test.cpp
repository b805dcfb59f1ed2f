/*
 * Checks two helpers that read the words of a command line: dap_engine_name gives the value of the
 * last engine option that has one, or a default, and has_no_net_flag looks for two exact spellings
 * at any position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"

namespace tovik {
namespace {

TEST(Dispatch, DapEngineName) {
  struct Case {
    std::vector<std::string> rest;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "树遍历"},
           {{"--engine", "虚拟机"}, "虚拟机"},
           {{"--engine", "甲", "--执行器", "乙"}, "乙"},  // a later match replaces an earlier one
           {{"--engine"}, "树遍历"},                      // no value follows
           {{"--engine", "--engine", "丙"}, "--engine"},  // a matched option consumes its value
           {{"x", "--engine", ""}, ""},
           {{"--ENGINE", "丁"}, "树遍历"},
       }) {
    EXPECT_EQ(dap_engine_name(c.rest), c.want);
  }
}

TEST(Dispatch, NoNetFlag) {
  EXPECT_FALSE(has_no_net_flag(std::vector<std::string>{}));
  EXPECT_TRUE(has_no_net_flag(std::vector<std::string>{"x", "--no-net"}));
  EXPECT_TRUE(has_no_net_flag(std::vector<std::string>{"--no_net"}));
  // A word must match whole and in the same case, so an attached value or capitals leave the flag
  // unset.
  EXPECT_FALSE(has_no_net_flag(std::vector<std::string>{"--no-net=1", "--NO-NET", "no-net"}));
}

}  // namespace
}  // namespace tovik
