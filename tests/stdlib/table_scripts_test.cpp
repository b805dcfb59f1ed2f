// The 表格 module as scripts meet it: table files read and written in a
// temporary directory, and the in-memory queries on tables built from them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "script_run.h"
#include "stdlib_calls.h"

namespace tovik::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, puts table files in it byte by byte, runs short scripts
// against them and compares what the scripts print and what bytes they leave on disk. write()
// prepares input, run() puts the import and the directory name in front of a script body, and
// read() fetches the result for comparison. The tests go from reading through writing, refused
// writes and appending to in-memory queries. One test calls the module directly instead, because
// it compares the identity of key texts, which printed output does not show.
class TableScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs of the binary apart, and the test's name keeps tests
    // within one run apart.
    dir_ = fs::temp_directory_path() / ("tovik_table_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left, since a stale file would
    // upset the directory count and the appending tests. Removing a path that does not exist is no
    // error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // script run next sees the whole file. Binary mode keeps CR LF and invalid bytes as given.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, just like an empty file, so a test for
  // absence has to use fs::exists, as Appending does.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs with 导入 表格 in front and the directory in the name 目录.
  std::string run(const std::string& body) const {
    // The directory goes into a single-quoted script text and ends in a slash, so script bodies
    // can write 目录 + 'a.csv'. The resulting path is the same text that path() gives, which the
    // error messages are compared with.
    return output_of("导入 表格\n目录 = '" + dir_.string() + "/'\n" + body);
  }
  void expect(std::span<const ScriptCase> cases) const {
    for (const ScriptCase& c : cases) EXPECT_EQ(run(c.source), c.output) << c.name << "\n" << c.source;
  }

  fs::path dir_;
};

TEST_F(TableScripts, ReadingFiles) {
  // One file mixes the awkward inputs: a leading byte order mark, CR LF beside LF, a short row, an
  // empty line and a row with one cell too many. The mark must not become part of the first column
  // name. As a table the rows keep their own lengths, the empty line being []; as dicts they are
  // fitted to the header, so 李四 gets '' for 年龄 and 多 is dropped.
  write("a.csv", "\xEF\xBB\xBF名字,年龄\r\n张三,30\n李四\n\n王五,40,多\n");
  write("empty.csv", "");
  write("bom.csv", "\xEF\xBB\xBF");
  // A lone line end still counts as a header row, one without columns, so this gives a table of 0
  // by 0 where the file of no bytes is an error.
  write("blank.csv", "\n");
  write("head.csv", "a,b\n");
  // The byte FF cannot occur in UTF-8; reading goes on and puts U+FFFD (EF BF BD) in its place.
  write("bad.csv", "a,\xFF\n1,2\n");
  const ScriptCase cases[] = {
      {"a table", "t = 表格.读表格(目录 + 'a.csv')\n打印(t, 表格.表头(t))\n打印(表格.数据行(t))\n",
       "<表格 4 行 x 2 列> ['名字', '年龄']\n[['张三', '30'], ['李四'], [], ['王五', '40', '多']]\n"},
      {"dicts", "打印(表格.读字典表格(目录 + 'a.csv'))\n",
       "[{'名字': '张三', '年龄': '30'}, {'名字': '李四', '年龄': ''}, {'名字': '', '年龄': ''}, "
       "{'名字': '王五', '年龄': '40'}]\n"},
      {"an empty file", "表格.读表格(目录 + 'empty.csv')\n", ""},
      {"only the mark", "表格.读表格(目录 + 'bom.csv')\n", ""},
      {"one empty line", "t = 表格.读表格(目录 + 'blank.csv')\n打印(t)\n", "<表格 0 行 x 0 列>\n"},
      {"only a header", "打印(表格.读表格(目录 + 'head.csv'), 表格.读字典表格(目录 + 'head.csv'))\n",
       "<表格 0 行 x 2 列> []\n"},
      {"dicts of an empty file", "打印(表格.读字典表格(目录 + 'empty.csv'))\n", "[]\n"},
      {"bytes that are not UTF-8", "打印(表格.表头(表格.读表格(目录 + 'bad.csv')))\n", "['a', '\xEF\xBF\xBD']\n"},
  };
  for (const ScriptCase& c : cases) {
    const std::string out = run(c.source);
    // An empty expected output marks a case that must fail. Its message contains the temporary
    // path, which differs from run to run, so the text before and after the path is looked for
    // separately.
    if (std::string(c.output).empty()) {
      EXPECT_NE(out.find("错误 文件错误：文件「"), std::string::npos) << c.name << out;
      EXPECT_NE(out.find("」是空的，没有表头"), std::string::npos) << c.name << out;
    } else {
      EXPECT_EQ(out, c.output) << c.name;
    }
  }
  EXPECT_EQ(output_of("导入 表格\n表格.读表格('/nonexistent/x.csv')\n"),
            "错误 文件错误：找不到文件「/nonexistent/x.csv」");
  EXPECT_EQ(output_of("导入 表格\n表格.读字典表格('/nonexistent/x.csv')\n"),
            "错误 文件错误：找不到文件「/nonexistent/x.csv」");
}

// The rows' dicts hold the header's key texts themselves, not copies: a
// table of many rows costs its cells, not its column names over again.
TEST_F(TableScripts, RowsShareTheHeadersKeyTexts) {
  // Three columns with one full, one short and one overlong row: the keys must be shared also
  // where cells are filled in or dropped.
  write("rows.csv", "名字,年龄,城市\n张三,30,北京\n李四\n王五,40,上海,多\n");
  RunResult read = testing::call_stdlib("表格", "读字典表格", {testing::T(path("rows.csv"))});
  ASSERT_TRUE(read.ok());
  const ValueVector& rows = read.value().as_list().items;
  // Fatal, because rows[0] is read next.
  ASSERT_EQ(rows.size(), 3u);
  // The first row serves as the reference. A key text that is equal but stored separately would
  // still print the same, so payload ids are compared, not contents.
  const std::vector<DictEntry> first = rows[0].as_dict().copy_entries();
  for (const Value& row : rows) {
    const std::vector<DictEntry> entries = row.as_dict().copy_entries();
    // Equal sizes are required before the loop, which indexes both vectors with the same j.
    ASSERT_EQ(entries.size(), first.size());
    for (size_t j = 0; j < entries.size(); ++j) EXPECT_EQ(entries[j].key.payload_id(), first[j].key.payload_id());
  }
  EXPECT_EQ(value_to_display_string(read.value()),
            "[{'名字': '张三', '年龄': '30', '城市': '北京'}, {'名字': '李四', '年龄': '', '城市': ''}, "
            "{'名字': '王五', '年龄': '40', '城市': '上海'}]");
}

TEST_F(TableScripts, WritingFiles) {
  // Cells are written as display text, so 1 and 空 come back as the texts '1' and '空'. A row may be
  // anything that can be iterated: 'ab' gives the cells a and b. The first row becomes the header
  // and is therefore missing from the data rows read back.
  EXPECT_EQ(run("表格.写表格(目录 + 'w.csv', [['名', '数'], [1, 空], 'ab', ['x,y', '说\"好\"']])\n"
                "打印(表格.数据行(表格.读表格(目录 + 'w.csv')))\n"),
            "[['1', '空'], ['a', 'b'], ['x,y', '说\"好\"']]\n");
  // Cells with a comma or a quote are quoted and inner quotes doubled, so 说"好" becomes "说""好""".
  // The other cells stay bare, and each row ends in CR LF.
  EXPECT_EQ(read("w.csv"), "\xEF\xBB\xBF名,数\r\n1,空\r\na,b\r\n\"x,y\",\"说\"\"好\"\"\"\r\n");
  EXPECT_EQ(run("表格.写表格(目录 + 'e.csv', [])\n"), "");
  // No rows still leave the mark in the file. Reading such a file back is the error that
  // ReadingFiles expects for a file of the mark alone.
  EXPECT_EQ(read("e.csv"), "\xEF\xBB\xBF");
  EXPECT_EQ(run("表格.写字典表格(目录 + 'd.csv', [{'a': 1, 'b': 2}, {'b': 3}])\n"), "");
  // The columns come from the first dict, so {'b': 3} leaves the cell for a empty and gives ",3".
  // The literal is split because a hex escape takes in all hex digits that follow: \xBF directly
  // before a would be read as one longer escape.
  EXPECT_EQ(read("d.csv"), "\xEF\xBB\xBF" "a,b\r\n1,2\r\n,3\r\n");
  // Keys are matched by equality, so 1.0 finds the column of 1. Key 2 is not in the first dict and
  // 丙 is left out without an error.
  EXPECT_EQ(run("表格.写字典表格(目录 + 'n.csv', [{1: '甲'}, {1.0: '乙', 2: '丙'}])\n"), "");
  EXPECT_EQ(read("n.csv"), "\xEF\xBB\xBF" "1\r\n甲\r\n乙\r\n");
}

TEST_F(TableScripts, WritingRefusesBadArgumentsAndKeepsTheOldFile) {
  // Known content that each refused call below must leave as it is.
  write("keep.csv", "old\n");
  const ScriptCase cases[] = {
      {"no dicts", "表格.写字典表格(目录 + 'keep.csv', [])\n", "错误 类型错误：「写字典表格」需要一个非空的字典列表"},
      {"a first item that is not a dict", "表格.写字典表格(目录 + 'keep.csv', [1])\n",
       "错误 类型错误：列表里的元素应该是字典，但出现了「1」"},
      {"a later item", "表格.写字典表格(目录 + 'keep.csv', [{'a': 1}, 2])\n", "错误 类型错误：列表里的元素应该是字典"},
      {"a row that is a number", "表格.写表格(目录 + 'keep.csv', [['a'], 5])\n",
       "错误 类型错误：参数「5」不能遍历"},
  };
  for (const ScriptCase& c : cases) {
    const std::string out = run(c.source);
    EXPECT_TRUE(out.starts_with("错误 类型错误：")) << c.name << out;
    // For the row that is a number the kind of error is compared and the rest of the message is
    // not.
    if (!std::string(c.name).starts_with("a row")) {
      EXPECT_EQ(out, c.output) << c.name;
    }
    // Checked after each case: [{'a': 1}, 2] fails at its second item, and even then nothing of
    // the first may have reached the file.
    EXPECT_EQ(read("keep.csv"), "old\n") << c.name;
  }
  // A failed write leaves the old content whole and no temporary file behind.
  fs::create_directory(path("dir.csv"));
  // A directory holds the name, so the new content cannot take its place. The next call fails
  // because the parent directory no does not exist, and the write does not create it.
  EXPECT_EQ(run("表格.写表格(目录 + 'dir.csv', [['a']])\n"), "错误 文件错误：没法写入文件「" + path("dir.csv") + "」");
  EXPECT_EQ(run("表格.写表格(目录 + 'no/such.csv', [['a']])\n"),
            "错误 文件错误：没法写入文件「" + path("no/such.csv") + "」");
  // A reader that holds the table open keeps reading the old one, whole;
  // the name has the new one.
  std::ifstream held(path("keep.csv"), std::ios::binary);
  // The stream was opened before this write and has read nothing yet. Truncating the file in place
  // would therefore show up below as new or missing content; replacing the name leaves the open
  // file intact.
  EXPECT_EQ(run("表格.写表格(目录 + 'keep.csv', [['new']])\n"), "");
  std::stringstream s;
  s << held.rdbuf();
  EXPECT_EQ(s.str(), "old\n");
  EXPECT_EQ(read("keep.csv"), "\xEF\xBB\xBF" "new\r\n");
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  // A temporary file left by any write above would raise the count.
  EXPECT_EQ(files, 2u);  // keep.csv and dir.csv
}

TEST_F(TableScripts, Appending) {
  // The first call creates the file and writes the mark; the second finds content and adds its row
  // without another mark.
  EXPECT_EQ(run("表格.追加(目录 + 'p.csv', ['a', 1])\n表格.追加(目录 + 'p.csv', ['b', 'x,y'])\n"), "");
  EXPECT_EQ(read("p.csv"), "\xEF\xBB\xBF" "a,1\r\nb,\"x,y\"\r\n");
  // A file that exists but is empty is treated like a new one and gets the mark.
  write("z.csv", "");
  EXPECT_EQ(run("表格.追加(目录 + 'z.csv', ['a'])\n"), "");
  EXPECT_EQ(read("z.csv"), "\xEF\xBB\xBF" "a\r\n");
  // 22 is a length in bytes: two characters of 3 bytes, a space, four characters and the
  // full-width colon, 6 + 1 + 12 + 3.
  EXPECT_EQ(run("表格.追加(目录 + 'q.csv', 5)\n").substr(0, 22), "错误 类型错误：");
  // The row is checked before the file is created.
  EXPECT_FALSE(fs::exists(path("q.csv")));
}

TEST_F(TableScripts, Queries) {
  // Each row is there for a case: 乙 has no third cell, abc is no number, " 5 " is a number in
  // blanks, and 1 and 1.0 are equal keys that show whether sorting is stable. The column named 2
  // can be asked for by text or by number.
  write("t.csv", "名,值,2\n甲,10,a\n乙,9\n丙,abc,b\n丁,2.5,c\n戊, 5 ,d\n己,-1,e\n庚,1,f\n辛,1.0,g\n");
  // Sorting puts cells that read as numbers first, by value, and texts after them. Descending
  // order turns this round but keeps 1 before 1.0, as in the input. The flag 1 does not count as
  // 真: the first name is 己, whose value is -1, where descending order would give 丙. Filtering does
  // not convert, so 9 misses the cell '9'. Transposing skips gaps: [[1, 2, 3], [4]] gives [2] and
  // [3] with no filler.
  const ScriptCase cases[] = {
      {"one column", "打印(表格.挑选(t, '名'))\n", "['甲', '乙', '丙', '丁', '戊', '己', '庚', '辛']\n"},
      {"columns in the order given", "打印(表格.挑选(t, ['2', '名'])[:2])\n", "[['a', '甲'], [空, '乙']]\n"},
      {"a column named by a number", "打印(表格.挑选(t, 2)[0])\n", "a\n"},
      {"a missing column", "表格.挑选(t, '无')\n", "错误 类型错误：表格里没有「无」这一列（现有的列：名、值、2）"},
      {"a set is one name", "表格.挑选(t, {'名'})\n", "错误 类型错误：表格里没有「{'名'}」这一列（现有的列：名、值、2）"},
      {"not a table", "表格.表头([1])\n", "错误 类型错误：需要一个表格，但得到了「[1]」"},
      {"filter by text", "打印(表格.挑选(表格.筛选(t, '值', '9'), '名'))\n", "['乙']\n"},
      {"a number matches no text", "打印(表格.筛选(t, '值', 9))\n", "<表格 0 行 x 3 列>\n"},
      {"空 selects short rows", "打印(表格.挑选(表格.筛选(t, '2', 空), '名'))\n", "['乙']\n"},
      {"sort ascending", "打印(表格.挑选(表格.排序按(t, '值'), '值'))\n",
       "['-1', '1', '1.0', '2.5', ' 5 ', '9', '10', 'abc']\n"},
      {"sort descending, equal keys in input order", "打印(表格.挑选(表格.排序按(t, '值', 真), '值'))\n",
       "['abc', '10', '9', ' 5 ', '2.5', '1', '1.0', '-1']\n"},
      {"a flag that is not a boolean", "打印(表格.挑选(表格.排序按(t, '值', 1), '名')[0])\n", "己\n"},
      {"missing cells sort as the text 空", "打印(表格.挑选(表格.排序按(t, '2'), '名'))\n",
       "['甲', '丙', '丁', '戊', '己', '庚', '辛', '乙']\n"},
      {"the table is unchanged", "表格.排序按(t, '值')\n甲 = 表格.表头(t)\n甲.追加(1)\n打印(表格.表头(t))\n",
       "['名', '值', '2']\n"},
      {"summary", "打印(表格.汇总(表格.筛选(t, '2', 'c'), '值'))\n",
       "{'个数': 1, '总和': 2.5, '平均': 2.5, '最大': 2.5, '最小': 2.5}\n"},
      {"summary of a text", "表格.汇总(t, '值')\n", "错误 类型错误：列「值」里有不是数字的值「abc」，没法汇总"},
      {"summary without rows", "表格.汇总(表格.筛选(t, '名', '无'), '值')\n",
       "错误 类型错误：表格没有数据行，没法汇总「值」"},
      {"summary of a missing column first", "表格.汇总(表格.筛选(t, '名', '无'), '无')\n",
       "错误 类型错误：表格里没有「无」这一列（现有的列：名、值、2）"},
      {"transpose", "打印(表格.转置([[1, 2, 3], [4]]), 表格.转置([]))\n", "[[1, 4], [2], [3]] []\n"},
  };
  // The file is read anew for each case, so no case sees a table another has used.
  for (const ScriptCase& c : cases)
    EXPECT_EQ(run("t = 表格.读表格(目录 + 't.csv')\n" + std::string(c.source)), c.output) << c.name;
  write("s.csv", "v\n1\n2\n4\n");
  // The mean of 1, 2 and 4 is 7 / 3, compared inside the script to keep its printed digits out of
  // the test. The count stays an integer while sum, largest and smallest are floats.
  EXPECT_EQ(run("s = 表格.汇总(表格.读表格(目录 + 's.csv'), 'v')\n打印(s['个数'], s['总和'], s['平均'] == 7 / 3, s['最大'], s['最小'])\n"),
            "3 7.0 真 4.0 1.0\n");
  write("c.csv", "v\nb\na\nB\n");
  // Texts sort by code point without folding case: B (66) comes before a (97) and b (98).
  EXPECT_EQ(run("打印(表格.挑选(表格.排序按(表格.读表格(目录 + 'c.csv'), 'v'), 'v'))\n"), "['B', 'a', 'b']\n");
  // NaN cells stay together between the numbers and the texts, in input order.
  write("n.csv", "v\nnan\nx\n2\nNaN\n1\n");
  // NaN compares false with every number, so it needs a place of its own for the order to be
  // consistent. Descending swaps the groups, yet nan stays before NaN.
  EXPECT_EQ(run("n = 表格.读表格(目录 + 'n.csv')\n打印(表格.挑选(表格.排序按(n, 'v'), 'v'), 表格.挑选(表格.排序按(n, 'v', 真), 'v'))\n"),
            "['1', '2', 'nan', 'NaN', 'x'] ['x', 'nan', 'NaN', '2', '1']\n");
}

}  // namespace
}  // namespace tovik::test
