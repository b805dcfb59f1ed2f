// The harness of the generated-program tests: programs built at random
// from fixed seeds, each written in 青简 and in Python, run on the machine
// and on the walker, whose output, status and error (all a report shows:
// kind, message, line, column, hint and call chain) must agree, with
// Python as referee of the output and the error's class where python3 is
// installed (all programs in one python3 process). A
// sample also runs under the debugger (`调试` with nothing to stop at) and
// in the REPL, which must give the machine's result too.
//
// The environment variables TOVIK_GENERATED_PROGRAMS and
// TOVIK_GENERATED_FIRST_SEED run another count of programs or another range
// of seeds; a value that is not a decimal number (or a count of 0) fails the
// test rather than running nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "control_flow_runs.h"

namespace tovik::test {

struct SeedRange {
  uint64_t first = 1;
  uint64_t count = 0;
};

// A decimal number of at most 64 bits, or none for anything else (a sign,
// a blank, a trailing letter, an overflow).
inline std::optional<uint64_t> decimal_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// The seeds to run: TOVIK_GENERATED_PROGRAMS programs (a positive decimal
// number, `default_count` when unset or empty) from TOVIK_GENERATED_FIRST_SEED
// on (a decimal number, 1 when unset or empty). A malformed value fails the
// test and gives none.
inline std::optional<SeedRange> generated_seed_range(uint64_t default_count) {
  SeedRange range{1, default_count};
  const char* count = std::getenv("TOVIK_GENERATED_PROGRAMS");
  if (count != nullptr && *count != '\0') {
    const std::optional<uint64_t> n = decimal_number(count);
    if (!n || *n == 0) {
      ADD_FAILURE() << "TOVIK_GENERATED_PROGRAMS must be a positive decimal number of programs, not \"" << count
                    << "\"";
      return std::nullopt;
    }
    range.count = *n;
  }
  const char* first = std::getenv("TOVIK_GENERATED_FIRST_SEED");
  if (first != nullptr && *first != '\0') {
    const std::optional<uint64_t> n = decimal_number(first);
    if (!n) {
      ADD_FAILURE() << "TOVIK_GENERATED_FIRST_SEED must be a decimal number, not \"" << first << "\"";
      return std::nullopt;
    }
    range.first = *n;
  }
  if (range.first > std::numeric_limits<uint64_t>::max() - range.count) {
    ADD_FAILURE() << "the seeds from " << range.first << " on run past the largest seed";
    return std::nullopt;
  }
  return range;
}

// One program in both languages.
struct GeneratedProgram {
  uint64_t seed = 0;
  std::string tovik, python;
};

struct GeneratedRunOptions {
  // Python text run before every program (helpers the programs call); a
  // failure report shows the programs without it.
  std::string python_prelude;
  // The part of an engine's output that Python answers for; the whole
  // output when unset.
  std::function<std::string(const std::string&)> refereed_output;
  // Every n-th program also runs under the debugger and in the REPL (0:
  // none). Such programs must be one input for the REPL and end with a
  // 打印 at the top level, or with an error.
  uint64_t sample_every = 0;
};

// What every generator writes with: random numbers from its seed, and the
// program in both languages, a line of each at a time.
class SideBySideWriter {
 public:
  explicit SideBySideWriter(uint64_t seed) : rng_(seed) {}
  const std::string& tovik() const { return tovik_; }
  const std::string& python() const { return python_; }

 protected:
  uint64_t pick(uint64_t n) { return rng_() % n; }
  bool chance(int percent) { return pick(100) < static_cast<uint64_t>(percent); }
  template <typename T>
  const T& one_of(const std::vector<T>& items) {
    return items[pick(items.size())];
  }
  // A line in each language, `indent` levels in; an empty side writes no
  // line there (what one language needs and the other has no line for).
  void put(int indent, const std::string& tv, const std::string& py) {
    if (!tv.empty()) {
      tovik_ += std::string(static_cast<size_t>(indent) * 4, ' ') + tv + "\n";
      ++tovik_lines_;
    }
    if (!py.empty()) python_ += std::string(static_cast<size_t>(indent) * 4, ' ') + py + "\n";
  }
  // The lines of the 青简 program written so far.
  uint32_t tovik_lines() const { return tovik_lines_; }

  std::mt19937_64 rng_;

 private:
  std::string tovik_, python_;
  uint32_t tovik_lines_ = 0;
};

// The programs a writer makes from each seed of the range.
template <typename Writer>
std::vector<GeneratedProgram> write_generated_programs(const SeedRange& range) {
  std::vector<GeneratedProgram> programs;
  for (uint64_t seed = range.first; seed < range.first + range.count; ++seed) {
    Writer writer(seed);
    writer.write_program();
    programs.push_back({seed, writer.tovik(), writer.python()});
  }
  return programs;
}

// The prelude's table from a Python error's class name to its kind, as the
// comparison of endings counts them.
inline std::string python_kinds() {
  std::string table = "_KINDS = {";
  for (const PythonCounterpart& c : kPythonCounterparts)
    for (std::string_view cls : c.classes)
      if (!cls.empty()) table.append("\"").append(cls).append("\": \"").append(c.kind).append("\", ");
  return table + "}\n";
}

// The part of an engine's output that Python answers for: every line but
// those that begin with the mark of what Python cannot referee.
inline std::string refereed_lines(const std::string& out) {
  static constexpr std::string_view kMark = "§";
  std::string kept;
  for (size_t at = 0; at < out.size();) {
    size_t nl = out.find('\n', at);
    nl = nl == std::string::npos ? out.size() : nl + 1;
    const std::string_view line(out.data() + at, nl - at);
    if (!line.starts_with(kMark)) kept.append(line);
    at = nl;
  }
  return kept;
}

// Where two descriptions of a run first differ, as a line of the report.
inline std::string first_difference(const std::string& a, const std::string& b) {
  auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    for (size_t at = 0; at < s.size();) {
      size_t nl = s.find('\n', at);
      if (nl == std::string::npos) nl = s.size();
      out.push_back(s.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  };
  const std::vector<std::string> x = lines(a), y = lines(b);
  size_t i = 0;
  while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
  auto at = [](const std::vector<std::string>& v, size_t i) { return i < v.size() ? "«" + v[i] + "»" : "the end"; };
  return "first difference at line " + std::to_string(i + 1) + ": " + at(x, i) + " against " + at(y, i) + "\n";
}

// Runs the programs and fails the test for every difference, printing the
// seed and the program in both languages for the first few; a summary line
// counts the differences by kind and lists the seeds that differ.
inline void check_generated_programs(const std::vector<GeneratedProgram>& programs,
                                     const GeneratedRunOptions& options) {
  struct Run {
    const GeneratedProgram* program;
    Ending machine, walker;
  };
  std::vector<Run> runs;
  runs.reserve(programs.size());
  size_t reported = 0;
  std::set<uint64_t> differing;
  auto report = [&](const GeneratedProgram& p, const std::string& what) {
    differing.insert(p.seed);
    if (++reported > 10) return;  // the summary tells the rest
    ADD_FAILURE() << "seed " << p.seed << ": " << what << "\n--- 青简\n" << p.tovik << "--- Python\n" << p.python;
  };
  size_t engines_differ = 0, debugger_differs = 0, repl_differs = 0, sampled = 0;
  for (size_t i = 0; i < programs.size(); ++i) {
    const GeneratedProgram& p = programs[i];
    Run r{&p, on_machine(p.tovik), on_walker(p.tovik)};
    if (r.machine != r.walker) {
      ++engines_differ;
      report(p, "the machine and the walker differ; " + first_difference(describe(r.machine), describe(r.walker)) +
                    "--- machine\n" + describe(r.machine) + "--- walker\n" + describe(r.walker));
    }
    if (options.sample_every != 0 && i % options.sample_every == 0) {
      ++sampled;
      const Ending debugger = under_debugger(p.tovik);
      if (debugger != r.machine) {
        ++debugger_differs;
        report(p, "the debugger differs from the machine; " +
                      first_difference(describe(r.machine), describe(debugger)) + "--- machine\n" +
                      describe(r.machine) + "--- debugger\n" + describe(debugger));
      }
      const ReplRun repl = in_repl(p.tovik);
      if (!repl_agrees(repl, r.machine)) {
        ++repl_differs;
        report(p, "the REPL differs from the machine\n--- machine\n" + describe(r.machine) + "--- REPL\n" + repl.out +
                      "--- REPL's standard error\n" + repl.err);
      }
    }
    runs.push_back(std::move(r));
  }

  // Python's answer is checked against both engines: a difference between
  // them tells which one left Python's meaning.
  size_t machine_differs = 0, walker_differs = 0;
  if (python_available()) {
    std::vector<std::string> sources;
    sources.reserve(programs.size());
    for (const GeneratedProgram& p : programs) sources.push_back(options.python_prelude + p.python);
    const std::vector<PythonEnding> answers = python_endings(sources);
    auto refereed = [&](const Ending& e) {
      Ending part = e;
      if (options.refereed_output) part.out = options.refereed_output(e.out);
      return part;
    };
    for (size_t i = 0; i < runs.size(); ++i) {
      const Run& r = runs[i];
      const Ending machine = refereed(r.machine), walker = refereed(r.walker);
      const bool machine_agrees = agrees_with_python(machine, answers[i]);
      const bool walker_agrees = agrees_with_python(walker, answers[i]);
      if (machine_agrees && walker_agrees) continue;
      machine_differs += machine_agrees ? 0 : 1;
      walker_differs += walker_agrees ? 0 : 1;
      const Ending& wrong = machine_agrees ? walker : machine;
      report(*r.program, std::string(machine_agrees  ? "the walker differs"
                                     : walker_agrees ? "the machine differs"
                                                     : "both engines differ") +
                             " from Python; " + first_difference(describe(wrong), describe(answers[i])) + "--- " +
                             (machine_agrees ? "walker" : "machine") + "\n" + describe(wrong) + "--- Python\n" +
                             describe(answers[i]));
    }
  }
  std::string seeds;
  for (uint64_t seed : differing) {
    if (seeds.size() > 2000) {
      seeds += " …";
      break;
    }
    seeds += (seeds.empty() ? "" : " ") + std::to_string(seed);
  }
  std::printf(
      "generated programs: %zu tried, %zu differ between the machine and the walker; %s: the machine differs in %zu, "
      "the walker in %zu; %zu sampled: the debugger differs in %zu, the REPL in %zu\n",
      runs.size(), engines_differ, python_available() ? "against Python" : "python3 missing", machine_differs,
      walker_differs, sampled, debugger_differs, repl_differs);
  if (!differing.empty()) std::printf("seeds that differ: %s\n", seeds.c_str());
  EXPECT_EQ(engines_differ, 0u);
  EXPECT_EQ(machine_differs, 0u);
  EXPECT_EQ(walker_differs, 0u);
  EXPECT_EQ(debugger_differs, 0u);
  EXPECT_EQ(repl_differs, 0u);
}

}  // namespace tovik::test
