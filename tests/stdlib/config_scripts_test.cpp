// The 配置 module as scripts meet it: JSON and key-value files (in a fresh
// working directory), dotted paths, merging and flattening, with every
// argument check and failure message; key-value files round-trip any text,
// and dicts that contain themselves end with an error.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "script_run.h"
#include "small_stack.h"
#include "test_files.h"

namespace tovik::test {
namespace {

std::string run_config(const std::string& source) { return output_of("导入 配置\n" + source); }

// The order of the three strings matters, as the tables fill them by position: a label shown on
// failure, the script without its import, and the exact output.
struct ConfigCase {
  std::string name, source, output;
};

// Rows run in table order and share the working directory, so a file written by one row is there
// for later rows and for the checks after the table. A mismatch does not stop the loop, so one run
// reports every differing row.
void expect_config_outputs(std::span<const ConfigCase> cases) {
  for (const ConfigCase& c : cases) EXPECT_EQ(run_config(c.source), c.output) << c.name << "\n" << c.source;
}

// A default stands in for a missing file only. 坏.json is given {} as its default and still fails,
// so a damaged configuration is not mistaken for an absent one. Passing 空 also counts as giving a
// default: the missing file then yields 空 instead of an error.
TEST(ConfigScripts, JsonFiles) {
  // This has to come before the mkdir below, which takes a relative path, as the scripts do.
  const WorkDir wd;
  ::mkdir("目录", 0777);
  // The value is missing after the colon, so the parser stops at the closing brace. Counting from
  // 1 that is character 7, the position the expected message gives.
  write_file(wd.path() + "/坏.json", "{\"a\": }");
  // The byte 0xFF occurs nowhere in UTF-8, so this file fails while being decoded and gives a read
  // error, not the JSON error of 坏.json.
  write_file(wd.path() + "/ff.json", "\xff");
  const ConfigCase cases[] = {
      {"missing without a default", "配置.读JSON('无.json')\n", "错误 文件错误：配置文件「无.json」不存在"},
      {"missing with 空", "打印(配置.读JSON('无.json', 空))\n", "空\n"},
      {"missing with a dict", "打印(配置.读JSON('无.json', {}))\n", "{}\n"},
      {"written and read",
       "打印(配置.写JSON('新目录/子目录/a.json', {'名': '张三', '列': [1, 2.5, 空]}))\n打印(配置.读JSON('新目录/子目录/a.json'))\n",
       "新目录/子目录/a.json\n{'名': '张三', '列': [1, 2.5, 空]}\n"},
      {"any JSON value", "配置.写JSON('n.json', 5)\n打印(配置.读JSON('n.json'))\n", "5\n"},
      {"not JSON, even with a default", "配置.读JSON('坏.json', {})\n",
       "错误 文件错误：配置文件「坏.json」不是合法的 JSON：不是有效的 JSON 文本：这里应该是一个值（第 7 个字符附近）"},
      {"not UTF-8", "配置.读JSON('ff.json')\n",
       "错误 文件错误：读配置文件「ff.json」失败：stream did not contain valid UTF-8"},
      {"a directory", "配置.读JSON('目录')\n", "错误 文件错误：读配置文件「目录」失败：Is a directory (os error 21)"},
      {"writing to a directory", "配置.写JSON('目录', 1)\n",
       "错误 文件错误：写配置文件「目录」失败：Is a directory (os error 21)"},
      {"缩进 must be an integer", "配置.写JSON('x.json', 1, 真)\n", "错误 类型错误：「缩进」要传 0 或正整数"},
      {"not negative", "配置.写JSON('x.json', 1, -1)\n", "错误 类型错误：「缩进」要传 0 或正整数"},
      {"not huge", "配置.写JSON('x.json', 1, 100000)\n", "错误 值错误：缩进「100000」太大了，最多 1000"},
      // Scripts clear the dicts that hold themselves before they end:
      // references alone never free one.
      {"a dict that contains itself",
       "d = {}\nd['d'] = d\n尝试:\n    配置.写JSON('x.json', d)\n捕获 值错误 为 e:\n    打印(e.消息)\nd.清空()\n",
       "要转成 JSON 的字典包含了它自己，没法写出来\n"},
      {"counts", "配置.读JSON()\n", "错误 类型错误：函数「读JSON」需要 1 到 2 个参数，但传了 0 个"},
  };
  expect_config_outputs(cases);
  EXPECT_EQ(read_file(wd.path() + "/新目录/子目录/a.json"), "{\n  \"名\": \"张三\",\n  \"列\": [\n    1,\n    2.5,\n    null\n  ]\n}\n");
  // An indent of 0 is allowed and does not mean compact output: each element still gets its own
  // line, just without leading spaces.
  EXPECT_EQ(run_config("配置.写JSON('z.json', {'a': [1]}, 0)\n"), "");
  EXPECT_EQ(read_file(wd.path() + "/z.json"), "{\n\"a\": [\n1\n]\n}\n");
  // The rows naming x.json are all refused, three for their indent and one for a dict holding
  // itself. No file may be left behind, so the checks and the conversion must be over before the
  // file is created.
  EXPECT_FALSE(path_exists(wd.path() + "/x.json"));
}

// Values are read as texts: 5432 comes back as '5432'. The separator is checked before the file is
// looked for, which is why the rows with a bad separator name the missing 无.conf and still expect
// a type error.
TEST(ConfigScripts, KeyValueFiles) {
  const WorkDir wd;
  // One line for each liberty the reader allows: a comment, a blank line, blanks around the
  // separator or none, and a quoted value with blanks outside its quotes. The quotes go, while the
  // blank inside '/tmp/a b' stays.
  write_file(wd.path() + "/a.conf", "# 注释\n\n名字 = 张三\n端口=5432\n  路径 = '/tmp/a b'  \n");
  write_file(wd.path() + "/节.conf", "a = 1\n# x\n[数据库]\n");
  write_file(wd.path() + "/空键.conf", "\n= 值\n");
  // Only the first separator splits a line. Read with ':', this gives the key a and the value 'b:
  // c'.
  write_file(wd.path() + "/冒号.conf", "a: b: c\n");
  // The backslashes of the path must survive, so \n and \t inside quotes are not escapes to the
  // reader, while \" does become a plain quote. The \r of each line ending must not end up in a
  // value.
  write_file(wd.path() + "/win.conf", "\xEF\xBB\xBFname = x\r\n路径 = \"C:\\new\\temp\"\r\n引号 = \"a\\\"b\"\r\n");
  // The literal is split before the b because b is a hexadecimal digit: written together, \xBFb
  // would be read as one escape.
  write_file(wd.path() + "/中bom.conf", "a = 1\n\xEF\xBB\xBF" "b = 2\n");
  const ConfigCase cases[] = {
      {"reading", "打印(配置.读键值('a.conf'))\n", "{'名字': '张三', '端口': '5432', '路径': '/tmp/a b'}\n"},
      {"no sections", "配置.读键值('节.conf')\n", "错误 文件错误：配置文件「节.conf」第 3 行没有「=」：[数据库]"},
      {"an empty key", "配置.读键值('空键.conf')\n", "错误 文件错误：配置文件「空键.conf」第 2 行的键是空的"},
      {"another separator", "打印(配置.读键值('冒号.conf', 空, ':'))\n", "{'a': 'b: c'}\n"},
      {"a keyword separator skipping 默认", "配置.读键值('冒号.conf', 分隔符=':')\n",
       "错误 类型错误：函数「配置.读键值」的命名参数跳过了「默认」（它没有给值），而宿主是按位置调用的、中间不能留空 —— "
       "请把「默认」也补上，或全部改用位置参数"},
      {"missing", "打印(配置.读键值('无.conf', {'x': 1}))\n", "{'x': 1}\n"},
      {"missing, no default", "配置.读键值('无.conf')\n", "错误 文件错误：配置文件「无.conf」不存在"},
      {"a bad separator before the file", "配置.读键值('无.conf', 空, '')\n", "错误 类型错误：「分隔符」要传非空文本"},
      {"a separator that is no text", "配置.读键值('无.conf', 空, 1)\n", "错误 类型错误：「分隔符」要传非空文本"},
      {"writing needs a dict", "配置.写键值('w.conf', [1])\n", "错误 类型错误：「写键值」的第二个参数要传字典"},
      {"a written separator is a text", "配置.写键值('w.conf', {}, 1)\n", "错误 类型错误：「分隔符」要传文本"},
      {"an empty separator cannot be read back", "配置.写键值('w.conf', {'a': 1}, '')\n",
       "错误 值错误：「分隔符」要有空白以外的字符，也不能含有换行：不然写出的文件读不回原来的键和值"},
      {"nor a blank one", "配置.写键值('w.conf', {'a': ''}, ' ')\n",
       "错误 值错误：「分隔符」要有空白以外的字符，也不能含有换行：不然写出的文件读不回原来的键和值"},
      {"a key that cannot be read back", "配置.写键值('w.conf', {'a=b': 1})\n",
       "错误 值错误：键「a=b」没法原样写进键值文件：键不能是空的，不能以「#」开头，两端不能有空白，也不能含有换行或分隔符「=」"},
      {"a comment key", "配置.写键值('w.conf', {'#a': 1})\n",
       "错误 值错误：键「#a」没法原样写进键值文件：键不能是空的，不能以「#」开头，两端不能有空白，也不能含有换行或分隔符「=」"},
      {"an empty dict", "打印(配置.写键值('空.conf', {}))\n", "空.conf\n"},
      {"a Windows editor's file: BOM dropped, backslashes kept, \\\" a quote",
       "d = 配置.读键值('win.conf')\n打印(d)\n打印(d['name'], d['路径'] == 'C:' + 字符(92) + 'new' + 字符(92) + 'temp')\n",
       "{'name': 'x', '路径': 'C:\\new\\temp', '引号': 'a\"b'}\nx 真\n"},
      {"only a leading mark is dropped", "打印(长度(配置.读键值('中bom.conf')))\n", "2\n"},
      {"a value with a line break is refused", "配置.写键值('w.conf', {'好': 1, '多行': 'a\\nb'})\n",
       "错误 值错误：键「多行」的值没法原样写进键值文件：值里不能有换行"},
      // The reader drops a mark at the start of the file, whatever follows it.
      {"a first key after a byte-order mark", "配置.写键值('w.conf', {字符(65279) + 'name': 'x'})\n",
       "错误 值错误：键「\xEF\xBB\xBFname」没法原样写进键值文件：第一个键不能以 U+FEFF 开头，读的时候它会被当作字节顺序标记去掉"},
      {"a first key that is only the mark", "配置.写键值('w.conf', {字符(65279): 'x'}, '#')\n",
       "错误 值错误：键「\xEF\xBB\xBF」没法原样写进键值文件：第一个键不能以 U+FEFF 开头，读的时候它会被当作字节顺序标记去掉"},
  };
  expect_config_outputs(cases);
  // Every row that names w.conf is refused. The dict with 多行 has a good entry ahead of the bad
  // one, so this also shows that all entries are checked before anything reaches the disk.
  EXPECT_FALSE(path_exists(wd.path() + "/w.conf"));
  // An empty dict still creates its file, with nothing in it, not even a line break.
  EXPECT_EQ(read_file(wd.path() + "/空.conf"), "");
}

TEST(ConfigScripts, KeyValueFilesRoundTrip) {
  const WorkDir wd;
  // The number 1 comes back as the text '1', so the round trip is exact for texts only. The script
  // below therefore compares dicts whose values are all texts.
  EXPECT_EQ(run_config("打印(配置.写键值('r.conf', {'k': ' x', 'n': 1, 'q': 'a\"b#c', 'r': 'say \"hi\"'}))\n"
                       "打印(配置.读键值('r.conf'))\n"),
            "r.conf\n{'k': ' x', 'n': '1', 'q': 'a\"b#c', 'r': 'say \"hi\"'}\n");
  // Quotes are added only where needed: for the leading blank of ' x' and for the # in the third
  // value, whose own quote is then escaped. The last value contains quotes too but stays bare,
  // since it reads back unchanged.
  EXPECT_EQ(read_file(wd.path() + "/r.conf"), "k = \" x\"\nn = 1\nq = \"a\\\"b#c\"\nr = say \"hi\"\n");

  // Every awkward text, as a value and (where it can be a key) as a key.
  const std::string script =
      "值们 = ['', ' ', '#', 'a # b', '\"', \"'\", '\"a\"', \"'a'\", '\\r', 'a\\\\\"', ' \\\\\"\\\\', '#\\\\', '\\\\', '\\\\n', "
      "'a\\\\', '=', 'a = b', '# 注释', 'x # \"y\"', '\u3000全角\u3000', 'C:\\\\new', '\\t']\n"
      "数据 = {}\n"
      "序号 = 0\n"
      "遍历 值 在 值们：\n"
      "    数据['键' + 文本(序号)] = 值\n"
      "    序号 = 序号 + 1\n"
      "数据['带 空格 的键'] = '1'\n"
      "数据['\"引号\"键'] = '2'\n"
      "数据['a#b'] = '3'\n"
      "遍历 分隔符 在 [' = ', ':', ' -> ']：\n"
      "    配置.写键值('rt.conf', 数据, 分隔符)\n"
      "    读回 = 配置.读键值('rt.conf', 空, 分隔符.去空白())\n"
      "    打印(读回 == 数据, 长度(读回))\n";
  // The 25 entries are the 22 values under numbered keys plus the three awkward keys. Each
  // separator is written with its blanks and read back without them, so ' -> ' and '->' must
  // describe the same file.
  EXPECT_EQ(run_config(script), "真 25\n真 25\n真 25\n");

  // Past the first line a mark is part of its key.
  EXPECT_EQ(run_config("m = 字符(65279)\n配置.写键值('后.conf', {'a': 1, m: 2, m + 'b': 3})\n"
                       "打印(配置.读键值('后.conf') == {'a': '1', m: '2', m + 'b': '3'})\n"),
            "真\n");
}

// A write replaces the former contents, it does not merge with them: a is gone afterwards. The
// permissions of the existing file must outlast the write, however the new contents are put in
// place.
TEST(ConfigScripts, KeyValueWritesAreWhole) {
  const WorkDir wd;
  write_file(wd.path() + "/旧.conf", "a = 1\n");
  ::chmod("旧.conf", 0600);
  EXPECT_EQ(run_config("配置.写键值('旧.conf', {'b': 2})\n"), "");
  EXPECT_EQ(read_file(wd.path() + "/旧.conf"), "b = 2\n");
  struct stat st {};
  ::stat("旧.conf", &st);
  // The mask drops the file type bits that st_mode also carries. Mode 0600 is telling because a
  // file newly created under the common umask 022 would end up as 0644, making a private
  // configuration readable to others.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A path is split at every dot, so 'a.' means the key a and then the empty key. In a list a
// segment is an index: '1', '+1' and '01' all give item 1, but '-1' does not count from the end.
// An error names the path up to the segment that failed and describes what lies above it, with at
// most eight keys shown. 设 copies the dicts along the path and shares the rest, so appending to y
// through the new dict shows in the old one.
TEST(ConfigScripts, DottedPaths) {
  const ConfigCase cases[] = {
      {"取", "打印(配置.取({'数据库': {'端口': 5432}}, '数据库.端口'))\n", "5432\n"},
      {"a missing key", "配置.取({'数据库': {'端口': 5432}}, '数据库.主机')\n",
       "错误 值错误：配置里没有「数据库.主机」这一段（「数据库」下面是这些键：端口）"},
      {"a missing first key", "配置.取({'数据库': {'端口': 5432}}, 'x')\n",
       "错误 值错误：配置里没有「x」这一段（「<根>」下面是这些键：数据库）"},
      {"list indexes", "d = {'列': [10, 20]}\n打印(配置.取(d, '列.1'), 配置.取(d, '列.+1'), 配置.取(d, '列.01'))\n",
       "20 20 20\n"},
      {"a negative index", "配置.取({'列': [10, 20]}, '列.-1')\n",
       "错误 值错误：配置里没有「列.-1」这一段（「列」下面是一个 2 项的列表）"},
      {"past the end", "配置.取({'列': [10, 20]}, '列.2')\n",
       "错误 值错误：配置里没有「列.2」这一段（「列」下面是一个 2 项的列表）"},
      {"a huge index", "配置.取({'列': [10]}, '列.99999999999999999999999999')\n",
       "错误 值错误：配置里没有「列.99999999999999999999999999」这一段（「列」下面是一个 1 项的列表）"},
      {"keys by display text", "打印(配置.取({1: 'a'}, '1'))\n", "a\n"},
      {"a scalar", "配置.取(5, 'a')\n", "错误 值错误：配置里没有「a」这一段（「<根>」下面是整数 类型）"},
      {"an empty dict", "配置.取({'a': {}}, 'a.b')\n", "错误 值错误：配置里没有「a.b」这一段（「a」下面是空字典）"},
      {"many keys",
       "d = {}\n遍历 i 在 范围(10)：\n    d[i] = i\n配置.取(d, 'x')\n",
       "错误 值错误：配置里没有「x」这一段（「<根>」下面是这些键：0、1、2、3、4、5、6、7…等 10 个）"},
      {"empty segments", "打印(配置.取({'a': {'': 1}}, 'a.'), 配置.取({'a': {'': {'b': 2}}}, 'a..b'))\n", "1 2\n"},
      {"a default", "打印(配置.取({}, 'a.b', 空), 配置.取({}, 'a', 0))\n", "空 0\n"},
      {"the very object", "d = {'a': {'b': 1}}\n子 = 配置.取(d, 'a')\n子['c'] = 2\n打印(d)\n", "{'a': {'b': 1, 'c': 2}}\n"},
      {"a path must be text", "配置.取({}, 1)\n", "错误 类型错误：「取」的路径要传非空文本"},
      {"and not empty", "配置.取({}, '')\n", "错误 类型错误：「取」的路径要传非空文本"},
      {"设 a new branch", "打印(配置.设({'a': 1}, 'b.c', 2))\n", "{'a': 1, 'b': {'c': 2}}\n"},
      {"设 a key", "打印(配置.设({'a': 1}, 'a', 2))\n", "{'a': 2}\n"},
      {"设 an empty segment", "打印(配置.设({}, 'a.', 1))\n", "{'a': {'': 1}}\n"},
      {"设 keeps the siblings at every level and copies only the dicts it passes",
       "d = {'a': {'b': 1, 'c': {'x': 1, 'y': [2]}}, 'z': 0}\n新 = 配置.设(d, 'a.c.x', 5)\n打印(新, d)\n"
       "新['a']['c']['y'].追加(3)\n打印(d['a']['c']['y'])\n",
       "{'a': {'b': 1, 'c': {'x': 5, 'y': [2]}}, 'z': 0} {'a': {'b': 1, 'c': {'x': 1, 'y': [2]}}, 'z': 0}\n[2, 3]\n"},
      {"设 replaces a value that is not a dict on the way",
       "打印(配置.设({'a': {'b': [1], 'k': 2}}, 'a.b.c', 1))\n", "{'a': {'b': {'c': 1}, 'k': 2}}\n"},
      {"设 by display text keeps the key", "打印(配置.设({1: 'x'}, '1', 'y'))\n", "{1: 'y'}\n"},
      {"设 needs a dict", "配置.设([], 'a', 1)\n", "错误 类型错误：「设」的第一个参数要传字典"},
      {"设 needs a path", "配置.设({}, '', 1)\n", "错误 类型错误：「设」的路径要传非空文本"},
      {"设 counts", "配置.设({}, 'a')\n", "错误 类型错误：函数「设」需要 3 个参数，但传了 2 个"},
  };
  expect_config_outputs(cases);
}

// Keys match by display text, and the first match takes the value. Merging {1: 'x', '1': 'y'} into
// {} stores 1, then finds it again for '1' and overwrites it, giving {1: 'y'}. In the row with
// many keys, 10000 of the 20000 keys of b exist in a, hence 30000 in total; comparing every pair
// would take 400 million steps. A dict used twice side by side must still flatten, so cycle
// detection may only consider the dicts on the current path.
TEST(ConfigScripts, MergeAndFlatten) {
  const ConfigCase cases[] = {
      {"合并", "打印(配置.合并({'a': {'x': 1, 'y': 2}, 'l': [1]}, {'a': {'y': 3}, 'l': [2], 'z': 0}))\n",
       "{'a': {'x': 1, 'y': 3}, 'l': [2], 'z': 0}\n"},
      {"keys match by display text", "打印(配置.合并({1: 'a'}, {'1': 'b'}))\n", "{1: 'b'}\n"},
      {"the first of the keys showing alike takes the value",
       "打印(配置.合并({1: 'a', '1': 'b'}, {'1': 'c'}), 配置.合并({}, {1: 'x', '1': 'y', 2: 'z'}))\n",
       "{1: 'c', '1': 'b'} {1: 'y', 2: 'z'}\n"},
      {"many keys, half of them new",
       "a = {}\nb = {}\n遍历 i 在 范围(20000)：\n    a[i] = {'v': i}\n    b[文本(i + 10000)] = {'w': i}\n"
       "m = 配置.合并(a, b)\n打印(长度(m), m[0], m[10000], m['29999'])\n",
       "30000 {'v': 0} {'v': 10000, 'w': 0} {'w': 19999}\n"},
      {"the inputs stay", "a = {'k': {'x': 1}}\nb = {'k': {'y': 2}}\n配置.合并(a, b)\n打印(a, b)\n",
       "{'k': {'x': 1}} {'k': {'y': 2}}\n"},
      {"合并 needs dicts", "配置.合并({}, 1)\n", "错误 类型错误：「合并」的两个参数都要传字典"},
      {"展开", "打印(配置.展开({'a': {'b': 1, 'c': {}}, 'd': [1]}))\n", "{'a.b': 1, 'a.c': {}, 'd': [1]}\n"},
      {"a key made twice", "打印(配置.展开({'a.b': 1, 'a': {'b': 2}}))\n", "{'a.b': 2}\n"},
      {"a prefix", "打印(配置.展开({'a': 1}, 'x'), 配置.展开({'a': {'b': 1}}, 'x.'))\n", "{'xa': 1} {'x.a.b': 1}\n"},
      {"展开 needs a dict", "配置.展开([])\n", "错误 类型错误：「展开」的第一个参数要传字典"},
      {"a text prefix", "配置.展开({}, 1)\n", "错误 类型错误：「展开」的前缀要传文本"},
      // Scripts clear the dicts that hold themselves before they end:
      // references alone never free one.
      {"a dict inside itself, merged",
       "d = {}\nd['a'] = d\n尝试:\n    配置.合并(d, d)\n捕获 值错误 为 e:\n    打印(e.消息)\nd.清空()\n",
       "「合并」的字典包含了它自己，合并下去没有尽头\n"},
      {"merged one-sided, which ends",
       "d = {}\nd['a'] = d\n打印(配置.合并(d, {'a': {'a': {'b': 1}}})['a']['a']['b'])\nd.清空()\n", "1\n"},
      {"a dict inside itself, flattened",
       "d = {'x': 1}\nd['a'] = {'b': d}\n尝试:\n    配置.展开(d)\n捕获 值错误 为 e:\n    打印(e.消息)\nd.清空()\n",
       "「展开」的字典包含了它自己，展开下去没有尽头\n"},
      {"the same dict twice is no cycle", "e = {'k': 1}\n打印(配置.展开({'a': e, 'b': e}))\n", "{'a.k': 1, 'b.k': 1}\n"},
      {"nesting too deep",
       "d = {'x': 1}\n遍历 i 在 范围(1100)：\n    d = {'a': d}\n配置.展开(d)\n",
       "错误 值错误：「展开」的字典嵌套超过 1000 层，没法展开"},
  };
  expect_config_outputs(cases);
}

// A stack that runs short before the depth limit is named as such: the
// dicts are well within the limit, and the message must not blame it.
TEST(ConfigScripts, AShortStackIsNotBlamedOnTheDepthLimit) {
  // The 900 layers stay below the limit of 1000, so an error here cannot come from the depth
  // check. Both calls are caught separately, so the second is still tried after the first has
  // failed.
  const std::string source =
      "d = {'x': 1}\n遍历 i 在 范围(900)：\n    d = {'a': d}\n"
      "尝试:\n    配置.合并(d, d)\n    打印('ok')\n捕获 运行期错误 为 e:\n    打印(e.消息)\n"
      "尝试:\n    配置.展开(d)\n    打印('ok')\n捕获 运行期错误 为 e:\n    打印(e.消息)\n";
  // The control run: with the ordinary stack both calls succeed, which shows that the dicts
  // themselves are acceptable.
  EXPECT_EQ(run_config(source), "ok\nok\n");
  std::string on_a_small_stack;
  // The stack is 160 KiB, or 163840 bytes. It must hold the interpreter and the building of the
  // dicts, yet run short within 900 nested levels, so a change in frame sizes may call for another
  // number. The thread is joined before the call returns, so the captured string is complete when
  // it is compared.
  run_on_small_stack(size_t{160} << 10, [&] { on_a_small_stack = run_config(source); });
  EXPECT_EQ(on_a_small_stack,
            "「合并」的字典套得太深，机器栈快用完了\n「展开」的字典套得太深，机器栈快用完了\n");
}

}  // namespace
}  // namespace tovik::test
