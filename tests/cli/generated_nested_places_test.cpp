// Places inside backtick texts nested in each other's `{…}` parts, from
// programs built at random from fixed seeds: texts 1–4 deep, with names
// bound at the start and names bound nowhere at random places in them, on
// a statement's own line or on a later line of a bracket, after astral
// characters, blanks and comments. Every name's place as each road reports
// it is held to where the writer put it: the tokens (each part tokenized as
// the parser tokenizes it), the tree's Name nodes, the static checker and
// the agent server's check, the language server's warnings (before and
// after a line is typed above them) and rename edits, and the first name
// bound nowhere that a run reads, on the machine, the walker and under the
// debugger.
//
// TOVIK_GENERATED_PROGRAMS and TOVIK_GENERATED_FIRST_SEED choose other
// seeds, as for the other generated tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "frontend/lex/tokenizer.h"
#include "frontend/parse/parse.h"
#include "lsp/lsp_test_util.h"
#include "mcp/tools.h"
#include "services/check_symbols.h"
#include "support/text/utf8.h"
#include "tools/checker.h"
#include "walk/generated_programs.h"

namespace tovik::test {
namespace {

const std::vector<std::string> kKnown = {"总数", "份数", "甲x", "名_1"};
const std::vector<std::string> kUnknown = {"未知名", "缺", "丙丁", "q未"};

// Literal text of a backtick text: astral characters, an escape, doubled
// braces (balanced, so that a text inside a part leaves the part's braces
// matched).
const std::vector<std::string> kLiterals = {"结果：", "😀", "𠀀a", "/", " ", "{{x}}", "\\n", "é🀄"};
// Blanks around a part's code: a full-width space, a tab, and mixes of them.
const std::vector<std::string> kBlanks = {"", "", " ", "\u3000", "  ", "\t", " \t\u3000"};

// A name as the writer placed it: 1-based line and column in characters.
struct Place {
  std::string name;
  uint32_t line = 0, col = 0;
  auto operator<=>(const Place&) const = default;
};

// Code written on one line, with the names in it.
struct Code {
  struct Name {
    std::string name;
    bool known = false;
    size_t offset = 0;  // in characters from the code's start
  };
  std::string text;
  std::vector<Name> names;         // in text order
  std::vector<size_t> evaluated;   // indices into names, in the order a run reads them

  Code& operator+=(const Code& more) {
    const size_t shift = utf8::char_count(text), first = names.size();
    text += more.text;
    for (Name n : more.names) {
      n.offset += shift;
      names.push_back(std::move(n));
    }
    for (size_t k : more.evaluated) evaluated.push_back(first + k);
    return *this;
  }
};

Code plain(std::string text) { return Code{std::move(text), {}, {}}; }

Code operator+(Code a, const Code& b) { return a += b; }
Code operator+(Code a, const std::string& b) { return a += plain(b); }
Code operator+(const std::string& a, const Code& b) { return plain(a) += b; }

// `then 如果 test 否则 otherwise`: the test is read first, then (every value
// being a text that is not empty) the first branch; the other never.
Code conditional(const Code& then, const Code& test, const Code& otherwise, bool parens) {
  Code c = plain(parens ? "(" : "") + then + " 如果 " + test + " 否则 " + otherwise + (parens ? ")" : "");
  c.evaluated.clear();
  const size_t at_test = then.names.size();
  for (size_t k : test.evaluated) c.evaluated.push_back(at_test + k);
  for (size_t k : then.evaluated) c.evaluated.push_back(k);
  return c;
}

class NestingWriter {
 public:
  explicit NestingWriter(uint64_t seed) : rng_(seed) {}

  void write_program() {
    // Some programs read no name bound nowhere and run to their end.
    constexpr int kUnknownPercents[] = {0, 5, 20, 50};
    unknown_percent_ = kUnknownPercents[pick(4)];
    for (const std::string& name : kKnown) {
      definitions_.push_back({name, line_ + 1, 1});
      put(name + " = \"" + one_of(kLiterals) + "\"");
    }
    const int statements = 3 + static_cast<int>(pick(4));
    for (int s = 0; s < statements; ++s) statement();
    renamed_ = one_of(kKnown);
  }

  const std::string& source() const { return source_; }
  // Every place of a name of kKnown or kUnknown, definitions included.
  std::vector<Place> places() const {
    std::vector<Place> all = definitions_;
    for (const Use& u : uses_) all.push_back(u.place);
    std::sort(all.begin(), all.end());
    return all;
  }
  std::vector<Place> places_of(const std::string& name) const {
    std::vector<Place> found;
    for (const Place& p : places())
      if (p.name == name) found.push_back(p);
    return found;
  }
  // The unknown names' places.
  std::vector<Place> unknown_places() const {
    std::vector<Place> found;
    for (const Use& u : uses_)
      if (!u.known) found.push_back(u.place);
    std::sort(found.begin(), found.end());
    return found;
  }
  // The first name bound nowhere that the run reads, if any.
  const std::optional<Place>& first_unknown_read() const { return first_unknown_read_; }
  const std::string& renamed() const { return renamed_; }
  uint32_t definition_line(const std::string& name) const {
    for (const Place& p : definitions_)
      if (p.name == name) return p.line;
    return 0;
  }

 private:
  struct Use {
    Place place;
    bool known;
  };

  uint64_t pick(uint64_t n) { return rng_() % n; }
  bool chance(int percent) { return pick(100) < static_cast<uint64_t>(percent); }
  const std::string& one_of(const std::vector<std::string>& items) { return items[pick(items.size())]; }

  void put(const std::string& line) {
    source_ += line + "\n";
    ++line_;
  }

  Code name() {
    const bool known = !chance(unknown_percent_);
    const std::string& n = one_of(known ? kKnown : kUnknown);
    return Code{n, {{n, known, 0}}, {0}};
  }

  Code leaf() {
    switch (pick(5)) {
      case 0: return "\"😀\" + " + name();
      case 1: return "文本(" + name() + ")";
      case 2: return name() + " + " + name();
      default: return name();
    }
  }

  // An expression holding a backtick text nested `depth` deep (none at 0).
  Code expr(int depth) {
    if (depth == 0) return chance(20) ? conditional(leaf(), leaf(), leaf(), true) : leaf();
    const Code t = text(depth);
    switch (pick(6)) {
      case 0: return leaf() + " + " + t;
      case 1: return t + " + " + leaf();
      case 2: return conditional(t, leaf(), expr(static_cast<int>(pick(static_cast<uint64_t>(depth)))), true);
      case 3: return "文本(" + t + ")";
      default: return t;
    }
  }

  // A `{…}` part whose expression holds a text nested `depth` deep; a
  // conditional may stand bare in it.
  Code part(int depth) {
    Code inner = depth > 0 && chance(20) ? conditional(text(depth), leaf(), leaf(), false) : expr(depth);
    return "{" + one_of(kBlanks) + inner + one_of(kBlanks) + "}";
  }

  // A backtick text nested `depth` deep: one of its parts holds a text
  // nested one less.
  Code text(int depth) {
    const int pieces = 1 + static_cast<int>(pick(3));
    const int deep = static_cast<int>(pick(static_cast<uint64_t>(pieces)));
    Code t = plain("`");
    for (int k = 0; k < pieces; ++k) {
      if (k == deep)
        t += part(depth - 1);
      else if (chance(50))
        t += plain(one_of(kLiterals));
      else
        t += part(static_cast<int>(pick(static_cast<uint64_t>(depth))));
    }
    return t + "`";
  }

  // One statement holding a text nested 1–4 deep, its code starting at a
  // known place.
  void statement() {
    const Code code = expr(1 + static_cast<int>(pick(4)));
    switch (pick(5)) {
      case 0: {
        put("打印(" + code.text + ")");
        return record(code, line_, 4);
      }
      case 1: {
        put("结果 = " + code.text);
        return record(code, line_, 6);
      }
      case 2: {
        // On the second line of a bracket, after astral characters.
        const std::string head = "    \"😀𠀀\", ";
        put("打印(");
        put(head + code.text + ",");
        put("    \"尾\")");
        return record(code, line_ - 1, static_cast<uint32_t>(utf8::char_count(head)) + 1);
      }
      case 3: {
        put("如果 真：");
        put("    打印(" + code.text + ")");
        return record(code, line_, 8);
      }
      default: {
        const std::string head = "#-😀-# 打印(";
        put(head + code.text + ")");
        return record(code, line_, static_cast<uint32_t>(utf8::char_count(head)) + 1);
      }
    }
  }

  void record(const Code& code, uint32_t line, uint32_t col) {
    for (const Code::Name& n : code.names)
      uses_.push_back({{n.name, line, col + static_cast<uint32_t>(n.offset)}, n.known});
    if (first_unknown_read_) return;
    for (size_t k : code.evaluated) {
      const Code::Name& n = code.names[k];
      if (!n.known) {
        first_unknown_read_ = Place{n.name, line, col + static_cast<uint32_t>(n.offset)};
        return;
      }
    }
  }

  std::mt19937_64 rng_;
  std::string source_;
  uint32_t line_ = 0;
  std::vector<Place> definitions_;
  std::vector<Use> uses_;
  std::optional<Place> first_unknown_read_;
  std::string renamed_;
  int unknown_percent_ = 0;
};

bool in_universe(std::string_view name) {
  return std::find(kKnown.begin(), kKnown.end(), name) != kKnown.end() ||
         std::find(kUnknown.begin(), kUnknown.end(), name) != kUnknown.end();
}

std::string listed(const std::vector<Place>& places) {
  std::string s;
  for (const Place& p : places) s += " " + p.name + "@" + std::to_string(p.line) + ":" + std::to_string(p.col);
  return s;
}

// The names among the tokens, each `{…}` part tokenized as the parser does,
// at every depth.
void token_places(const std::vector<Token>& tokens, std::vector<Place>& out, std::string& differences) {
  for (const Token& t : tokens) {
    if (t.is_name() && in_universe(t.text())) {
      out.push_back({std::string(t.text()), t.line, t.col});
      if (t.end_col != t.col + utf8::char_count(t.text()) - 1)
        differences += "token " + std::string(t.text()) + " ends at " + std::to_string(t.end_col) + "\n";
    }
    if (t.kind != TokenKind::FString) continue;
    for (const FStringPart& part : t.value.as_fstring()) {
      if (part.kind != FStringPart::Kind::Expr) continue;
      auto inner = tokenize_interpolated_part(t, part);
      if (!inner) {
        differences += "a part does not tokenize: " + inner.error().message + "\n";
        continue;
      }
      token_places(inner.value(), out, differences);
    }
  }
}

void name_places(const AstValue& value, std::vector<Place>& out) {
  if (const AstList* items = value.list_if()) {
    for (const AstValue& item : *items) name_places(item, out);
    return;
  }
  const AstNode* node = value.node_if();
  if (!node) return;
  if (node->kind == NodeKind::Name) {
    const AstValue* id = ast_field_get(*node, FieldKey::Id);
    if (id && id->is_str() && in_universe(id->as_str()))
      out.push_back({id->as_str(), ast_node_line(*node), ast_node_col(*node)});
  }
  for (const AstField& f : node->fields) name_places(f.value, out);
}

// The UTF-16 units before column `col` (1-based, in characters) of a line.
int64_t utf16_before(std::string_view line, uint32_t col) {
  int64_t units = 0;
  size_t pos = 0;
  for (uint32_t k = 1; k < col && pos < line.size(); ++k) units += utf8::decode(line, pos) >= 0x10000 ? 2 : 1;
  return units;
}

// (0-based line, first unit, unit after) of a name's place.
using Range = std::tuple<int64_t, int64_t, int64_t>;

Range utf16_range(const std::vector<std::string>& lines, const Place& p) {
  const std::string& line = lines[p.line - 1];
  const int64_t start = utf16_before(line, p.col);
  return {p.line - 1, start, start + utf16_before(p.name, static_cast<uint32_t>(utf8::char_count(p.name)) + 1)};
}

std::vector<std::string> lines_of_text(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
  lines.push_back(text.substr(at));
  return lines;
}

// The checker's rule (and the language server's): one finding per name and
// line, at one of that name's places on the line.
std::string compare_findings(const std::string& road, const std::vector<Place>& found,
                             const std::vector<Place>& unknown) {
  std::set<std::pair<std::string, uint32_t>> want, got;
  for (const Place& p : unknown) want.insert({p.name, p.line});
  std::string differences;
  for (const Place& p : found) {
    got.insert({p.name, p.line});
    if (std::find(unknown.begin(), unknown.end(), p) == unknown.end())
      differences += road + " finds " + p.name + " at " + std::to_string(p.line) + ":" + std::to_string(p.col) +
                     ", where it does not stand\n";
  }
  if (got != want || found.size() != want.size())
    differences += road + " finds" + listed(found) + "; the names bound nowhere are" + listed(unknown) + "\n";
  return differences;
}

std::string lsp_change(int version, const std::string& text) {
  return R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" +
         std::string(lsp_test::kUri) + R"(","version":)" + std::to_string(version) +
         R"(},"contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":)" +
         quote_json_string(text) + "}]}}";
}

// The language server's warnings after `message`, as places: a warning's
// range must be the UTF-16 range of a place of its name in `lines`.
std::string lsp_warnings(LspServer& server, const std::string& message, const std::vector<std::string>& lines,
                         const std::vector<Place>& unknown, const std::string& road) {
  std::string differences;
  std::string published;
  for (const std::string& body : lsp_test::send(server, message)) published += body;
  const Json reply = lsp_test::parse(published);
  const Json* diagnostics = lsp_test::at(reply, {"params", "diagnostics"});
  if (!diagnostics || !diagnostics->is_arr()) return road + " publishes no diagnostics: " + published + "\n";
  std::vector<Place> found;
  for (const Json& d : diagnostics->as_arr()) {
    const std::string text(lsp_test::at(d, {"message"})->as_str());
    const size_t open = text.find("「"), close = text.find("」");
    if (open == std::string::npos || close == std::string::npos) {
      differences += road + ": " + text + "\n";
      continue;
    }
    const std::string name = text.substr(open + 3, close - open - 3);
    const int64_t line = lsp_test::at(d, {"range", "start", "line"})->as_int();
    const int64_t start = lsp_test::at(d, {"range", "start", "character"})->as_int();
    const int64_t end = lsp_test::at(d, {"range", "end", "character"})->as_int();
    // The place whose range this is, if any stands there.
    Place place{name, static_cast<uint32_t>(line + 1), 0};
    for (const Place& p : unknown)
      if (p.name == name && utf16_range(lines, p) == Range{line, start, end}) place.col = p.col;
    found.push_back(place);
  }
  return differences + compare_findings(road, found, unknown);
}

std::string lsp_differences(const NestingWriter& w) {
  std::string differences;
  LspServer server;
  std::vector<std::string> lines = lines_of_text(w.source());
  differences += lsp_warnings(server, lsp_test::did_open(lsp_test::kUri, w.source()), lines, w.unknown_places(),
                              "the language server");

  // Rename a name bound at the start: every place of it is edited, and
  // nothing else.
  const std::string& renamed = w.renamed();
  std::string params = lsp_test::at_position(lsp_test::kUri, static_cast<int>(w.definition_line(renamed)) - 1, 0);
  params.pop_back();
  params += R"(,"newName":"新名"})";
  const Json edits = lsp_test::parse(lsp_test::request(server, "textDocument/rename", params));
  std::set<Range> want, got;
  for (const Place& p : w.places_of(renamed)) want.insert(utf16_range(lines, p));
  if (const Json* list = lsp_test::at(edits, {"changes", lsp_test::kUri}); list && list->is_arr()) {
    for (const Json& e : list->as_arr())
      got.insert({lsp_test::at(e, {"range", "start", "line"})->as_int(),
                  lsp_test::at(e, {"range", "start", "character"})->as_int(),
                  lsp_test::at(e, {"range", "end", "character"})->as_int()});
  }
  if (got != want) differences += "renaming " + renamed + " edits elsewhere than its places\n";

  // A line typed above: the statements kept from before move down with
  // every place inside them.
  std::vector<Place> moved = w.unknown_places();
  for (Place& p : moved) ++p.line;
  lines.insert(lines.begin(), "#-😀-#");
  differences += lsp_warnings(server, lsp_change(2, "#-😀-#\n"), lines, moved,
                              "the language server after a line typed above");
  return differences;
}

std::string run_differences(const std::string& road, const Ending& ending, const NestingWriter& w) {
  const std::optional<Place>& first = w.first_unknown_read();
  if (!first) {
    if (ending.error_kind.empty()) return {};
    return road + " fails: " + describe(ending);
  }
  if (ending.error_kind == "找不到这个名字" && ending.line == first->line && ending.col == first->col &&
      ending.error_message.find(first->name) != std::string::npos)
    return {};
  return road + " should fail at " + first->name + "@" + std::to_string(first->line) + ":" +
         std::to_string(first->col) + ", but ends: " + describe(ending);
}

std::string differences_of(const NestingWriter& w, const CheckSymbols& symbols, bool every_road) {
  const std::string& source = w.source();
  const std::vector<Place> expected = w.places();
  std::string differences;

  auto tokens = tokenize_source(source);
  if (!tokens) return "does not tokenize: " + tokens.error().message + "\n";
  std::vector<Place> by_tokens;
  token_places(tokens.value().tokens, by_tokens, differences);
  std::sort(by_tokens.begin(), by_tokens.end());
  if (by_tokens != expected) differences += "tokens:" + listed(by_tokens) + "\n";

  auto tree = parse_source(source, "生成.tvk");
  if (!tree) return differences + "does not parse: " + tree.error().message + "\n";
  std::vector<Place> by_tree;
  name_places(AstValue::node(std::move(tree.value())), by_tree);
  std::sort(by_tree.begin(), by_tree.end());
  if (by_tree != expected) differences += "tree:" + listed(by_tree) + "\n";

  std::vector<Place> by_checker;
  for (const CheckIssue& issue : check_source_text(source, "生成.tvk", symbols))
    if (issue.code == "name.undefined") by_checker.push_back({issue.name, issue.line, issue.col});
  differences += compare_findings("the checker", by_checker, w.unknown_places());

  differences += lsp_differences(w);
  differences += run_differences("the machine", on_machine(source), w);
  if (!every_road) return differences;

  const Json checked = lsp_test::parse(mcp_tool_check_source(
      lsp_test::parse(R"({"source": )" + quote_json_string(source) + "}")));
  std::vector<Place> by_agent;
  if (const Json* issues = checked.find("问题"); issues && issues->is_arr())
    for (const Json& i : issues->as_arr())
      if (i.find("code")->as_str() == "name.undefined")
        by_agent.push_back({std::string(i.find("name")->as_str()), static_cast<uint32_t>(i.find("line")->as_int()),
                            static_cast<uint32_t>(i.find("col")->as_int())});
  differences += compare_findings("the agent server's check", by_agent, w.unknown_places());
  differences += run_differences("the walker", on_walker(source), w);
  differences += run_differences("the debugger", under_debugger(source), w);
  return differences;
}

TEST(GeneratedNestedPlaces, EveryNameInNestedTextsIsPlacedWhereItStandsOnEveryRoad) {
  const std::optional<SeedRange> range = generated_seed_range(300);
  if (!range) return;
  const CheckSymbols symbols = build_check_symbols();
  int failures = 0;
  for (uint64_t seed = range->first; seed < range->first + range->count && failures < 5; ++seed) {
    NestingWriter writer(seed);
    writer.write_program();
    // The walker, the debugger and the agent server's check on a sample.
    const std::string differences = differences_of(writer, symbols, seed % 3 == 0);
    if (differences.empty()) continue;
    ++failures;
    ADD_FAILURE() << "seed " << seed << "\n" << writer.source() << "\n" << differences;
  }
}

}  // namespace
}  // namespace tovik::test
