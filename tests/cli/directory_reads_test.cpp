// 格式化 --check and 静态检查 on a directory read the files its walk listed;
// one of them may have become a FIFO by then, and opening that would wait
// for a writer for ever. It is reported as a file that cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "command_capture.h"
#include "fifo_swap.h"

namespace tovik {
namespace {

class DirectoryReads : public test::CommandTest {};

TEST_F(DirectoryReads, AFileSwappedForAFifoAfterTheWalkIsReportedNotWaitedFor) {
  const std::string fifo_found = "不是普通文件（管道、设备或套接字）";
  test::write_whole_file(path("d/b.tvk"), "乙 = 1\n");
  test::write_whole_file(path("d/a.tvk"), "甲 = 1\n");
  test::run_against_fifo_swaps(path("d/a.tvk"), "甲 = 1\n", 400, [&](int round) {
    if (round % 2 == 0) {
      const test::Captured c = run({"格式化", path("d"), "--check"});
      // Formatted, not listed, or listed and then found to be a FIFO.
      if (c.status != 0) {
        EXPECT_EQ(c.status, 1) << c.err;
        EXPECT_EQ(c.err, "跳过：" + path("d/a.tvk") + "（读不了：" + fifo_found + "）\n");
      }
    } else {
      const test::Captured c = run({"静态检查", path("d")});
      if (c.status != 0) {
        EXPECT_EQ(c.status, 1) << c.out;
        EXPECT_NE(c.out.find(path("d/a.tvk") + ":1:1: [error] check.read：读不了文件：" + fifo_found), std::string::npos)
            << c.out;
      }
    }
  });
}

}  // namespace
}  // namespace tovik
