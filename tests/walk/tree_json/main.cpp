// Writes the syntax tree of a script in the JSON form that `--walk` reads:
//
//   walk_tree_json 脚本.tvk > 脚本.json
//
// bench/run.py uses it to time the tree walker on the benchmark programs;
// a script that does not parse is reported on standard error with the
// place, code and message of its first error (status 1).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "frontend/ast/ast_json.h"
#include "frontend/parse/parse.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: walk_tree_json SCRIPT.tvk\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto program = tovik::parse_source(text.str(), argv[1]);
  if (!program) {
    const tovik::SyntaxError& e = program.error();
    std::cerr << argv[1] << ":" << e.line << ":" << e.col << ": does not parse: " << e.code() << " " << e.message
              << "\n";
    return 1;
  }
  std::cout << tovik::ast_tree_document(program.value()) << "\n";
  return std::cout.good() ? 0 : 1;
}
