// What an editor sends the debug adapter to run a script to its end, each
// message framed: initialize, launch of the script, configurationDone; and
// the messages of what the adapter wrote, parsed.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json.h"
#include "support/json/json_out.h"
#include "test_files.h"

namespace tovik::test {

inline std::string dap_framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string dap_launch_requests(const std::string& path) {
  return dap_framed(R"({"seq": 1, "command": "initialize"})") +
         dap_framed(R"({"seq": 2, "command": "launch", "arguments": {"program": )" + quote_json_string(path) + "}}") +
         dap_framed(R"({"seq": 3, "command": "configurationDone"})");
}

// The messages of the adapter's framed output, in order; what does not
// parse is left out.
inline std::vector<Json> dap_messages(std::string_view text) {
  std::vector<Json> messages;
  constexpr std::string_view kLength = "Content-Length: ";
  for (size_t at = 0; (at = text.find(kLength, at)) != std::string_view::npos;) {
    const size_t body = text.find("\r\n\r\n", at);
    if (body == std::string_view::npos) break;
    const size_t length = std::stoul(std::string(text.substr(at + kLength.size(), body - at - kLength.size())));
    JsonParseResult parsed = parse_json(text.substr(body + 4, length));
    if (parsed) messages.push_back(parsed.take());
    at = body + 4 + length;
  }
  return messages;
}

// The response to the request of that seq among them; null when none.
inline const Json* dap_response_to(const std::vector<Json>& messages, int64_t seq) {
  for (const Json& m : messages) {
    const Json* type = m.find("type");
    const Json* request = m.find("request_seq");
    if (type && type->is_str() && type->as_str() == "response" && request && request->is_int() &&
        request->as_int() == seq)
      return &m;
  }
  return nullptr;
}

// A response as the editor reads it: whether it succeeded, and its body or
// message (the seq it took aside, which a failure before it changes).
inline std::string dap_answer_of(const Json* response) {
  if (!response) return "(none)";
  const Json* body = response->find("body");
  const Json* message = response->find("message");
  return std::string(response->find("success")->as_bool() ? "ok " : "refused ") +
         json_out_to_text(json_to_json_out(body ? body->clone() : message ? message->clone() : Json()));
}

// Runs the debug adapter `tool dap` on `runs`, the requests of one run
// after another, with the limit `resource` set to `value` (both soft and
// hard), its standard error joined to its output. Each run's requests go
// once the run before it has ended (its "terminated" event), and standard
// input stays open until the last one has ended, as an editor's does: an
// input that ends is the editor gone, which stops the run at its next
// statement, so closing it early would race the script.
inline CommandRun run_dap_to_the_end(const char* tool, const std::vector<std::string>& runs, int resource,
                                     rlim_t value) {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0) return {};
  if (::pipe(from_child) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return {};
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::dup2(from_child[1], 2);
    for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    const rlimit limit{value, value};
    ::setrlimit(resource, &limit);
    ::alarm(120);  // only a bound on an adapter gone wrong, which this waits for
    ::execl(tool, tool, "dap", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  CommandRun run;
  const auto write_run = [&](const std::string& requests) {
    if (::write(to_child[1], requests.data(), requests.size()) != static_cast<ssize_t>(requests.size()))
      run.out += "（请求没写完）";
  };
  constexpr std::string_view kEnded = R"("event": "terminated")";
  size_t ended = 0, seen = 0;
  write_run(runs.front());
  char buf[4096];
  bool open_input = true;
  for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;) {
    run.out.append(buf, static_cast<size_t>(n));
    for (size_t at; open_input && (at = run.out.find(kEnded, seen)) != std::string::npos;) {
      seen = at + kEnded.size();
      if (++ended < runs.size()) {
        write_run(runs[ended]);
      } else {
        ::close(to_child[1]);
        open_input = false;
      }
    }
  }
  if (open_input) ::close(to_child[1]);
  ::close(from_child[0]);
  ::sigaction(SIGPIPE, &saved, nullptr);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  return run;
}

inline CommandRun run_dap_to_the_end(const char* tool, const std::string& requests, int resource, rlim_t value) {
  return run_dap_to_the_end(tool, std::vector<std::string>{requests}, resource, value);
}

// The requests of a launch of `path` and its configurationDone, as an
// editor sends them for a run after the first, with seqs from `seq`.
inline std::string dap_relaunch_requests(const std::string& path, int seq) {
  return dap_framed(R"({"seq": )" + std::to_string(seq) + R"(, "command": "launch", "arguments": {"program": )" +
                    quote_json_string(path) + "}}") +
         dap_framed(R"({"seq": )" + std::to_string(seq + 1) + R"(, "command": "configurationDone"})");
}

}  // namespace tovik::test
