// End-to-end runner: runs the built tovik-tl on every case of a folder tree and
// compares standard output, standard error and exit status with expected files.
//
// A case is named by its stem and made of files beside each other:
//   NAME.tvk     the script (optional when NAME.args exists)
//   NAME.args    arguments, one per line; "{file}" stands for NAME.tvk
//                (default: the single argument NAME.tvk)
//   NAME.stdin   standard input (default: empty)
//   NAME.stdout  expected standard output (default: empty)
//   NAME.stderr  expected standard error (default: empty)
//   NAME.status  expected exit status (default: 0)
// The program runs with the case's folder as working directory, so reports
// name the script by its relative path, and with a home and a REPL history
// in a temporary folder of the run (private_home.h), so nothing it writes
// for the user reaches the files of whoever runs the tests. Timings vary from run to run: every
// `"duration_ms": <number>` in standard output reads `"duration_ms": 0.0`
// before it is compared (or written as the new expectation). A folder named "data" holds inputs
// that cases name in their arguments (files and directory trees), not cases. With TOVIK_E2E_UPDATE=1 in the
// environment the runner writes what it saw as the new expectations.

#include <gtest/gtest.h>

#include "private_home.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string g_tovik;
std::string g_cases;

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

void write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

struct Outcome {
  std::string out, err;
  int status = -1;
  bool timed_out = false;
};

// Runs argv in dir with the given stdin text; collects both streams through
// pipes so that neither can block the child, and kills it after the deadline.
Outcome run_process(const std::vector<std::string>& argv, const fs::path& dir,
                    const std::string& input, int timeout_s) {
  Outcome o;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return o;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int open_streams = 2;
  bool out_open = true, err_open = true;
  while (open_streams > 0) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
    if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      o.timed_out = true;
      break;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) continue;
    for (auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_fd) {
        ssize_t n = write(in_fd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        if (p.fd == out_pipe[0]) out_open = false; else err_open = false;
        --open_streams;
      } else {
        (p.fd == out_pipe[0] ? o.out : o.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return o;
}

class CaseTest : public testing::Test {
 public:
  explicit CaseTest(fs::path stem) : stem_(std::move(stem)) {}

  void TestBody() override {
    fs::path dir = stem_.parent_path();
    std::string name = stem_.filename().string();
    std::string script = name + ".tvk";

    std::vector<std::string> argv{g_tovik};
    std::string args_text;
    if (read_file(dir / (name + ".args"), args_text)) {
      std::istringstream lines(args_text);
      std::string line;
      while (std::getline(lines, line)) {
        size_t at;
        while ((at = line.find("{file}")) != std::string::npos) line.replace(at, 6, script);
        argv.push_back(line);
      }
    } else {
      argv.push_back(script);
    }
    std::string input;
    read_file(dir / (name + ".stdin"), input);

    Outcome o = run_process(argv, dir, input, 60);
    ASSERT_FALSE(o.timed_out) << "case timed out";
    o.out = std::regex_replace(o.out, std::regex(R"("duration_ms": [0-9.e+-]+)"), R"("duration_ms": 0.0)");

    if (const char* up = std::getenv("TOVIK_E2E_UPDATE"); up && std::string(up) == "1") {
      auto put = [&](const char* ext, const std::string& text, bool keep_empty) {
        fs::path p = dir / (name + ext);
        if (text.empty() && !keep_empty) fs::remove(p); else write_file(p, text);
      };
      put(".stdout", o.out, false);
      put(".stderr", o.err, false);
      put(".status", o.status == 0 ? "" : std::to_string(o.status) + "\n", false);
      return;
    }

    std::string want_out, want_err, want_status;
    read_file(dir / (name + ".stdout"), want_out);
    read_file(dir / (name + ".stderr"), want_err);
    int status = 0;
    if (read_file(dir / (name + ".status"), want_status)) status = std::atoi(want_status.c_str());
    EXPECT_EQ(want_out, o.out) << "standard output differs";
    EXPECT_EQ(want_err, o.err) << "standard error differs";
    EXPECT_EQ(status, o.status) << "exit status differs";
  }

 private:
  fs::path stem_;
};

void register_cases() {
  std::set<fs::path> stems;
  if (!fs::exists(g_cases)) return;
  for (auto it = fs::recursive_directory_iterator(g_cases); it != fs::recursive_directory_iterator(); ++it) {
    const fs::directory_entry& e = *it;
    if (e.is_directory() && e.path().filename() == "data") {
      it.disable_recursion_pending();
      continue;
    }
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension();
    if (ext == ".tvk" || ext == ".args") stems.insert(e.path().parent_path() / e.path().stem());
  }
  for (const auto& stem : stems) {
    std::string suite = fs::relative(stem.parent_path(), g_cases).string();
    if (suite == ".") suite = "cases";
    std::replace(suite.begin(), suite.end(), '/', '.');
    testing::RegisterTest(suite.c_str(), stem.filename().string().c_str(), nullptr, nullptr,
                          __FILE__, __LINE__, [stem]() -> testing::Test* { return new CaseTest(stem); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--tovik=", 0) == 0) g_tovik = fs::absolute(a.substr(8)).string();
    if (a.rfind("--cases=", 0) == 0) g_cases = a.substr(8);
  }
  if (g_tovik.empty() || g_cases.empty()) {
    fprintf(stderr, "usage: e2e_runner --tovik=PATH --cases=DIR\n");
    return 2;
  }
  // The cases run with a home and a REPL history of the run's own, never
  // those of whoever runs the tests.
  const tovik::test::PrivateHome home;
  register_cases();
  return RUN_ALL_TESTS();
}
