// The terminal's settings around a command of the user's.
//
// A command runs as one more process of the tool's job (call_keeper.h):
// whenever the job holds the terminal the command can read it, and the
// terminal's own signals reach it with the rest of the job. Nothing of the
// tool hands the terminal to anyone or takes it back.
//
// One thing is left for the tool to do: a command that the tool ends (at
// its deadline, at the output cap, in a cancelled run) cannot put back what
// it changed on the terminal — `read -s` turns echoing off, a full-screen
// program turns on raw input — and the next prompt would take what is
// typed blind. So, while the tool's job holds the terminal, the settings
// are noted as such a command starts and put back after the tool has ended
// it, when they differ and the job still holds the terminal. What a
// command that ends by itself leaves on the terminal is its own doing, as
// under a shell script or Python. A tool with no controlling terminal, or
// in the background, looks at nothing.
#pragma once

#include <termios.h>

#include <optional>

namespace tovik {

// Lets the commands that are the user's have their terminal settings put
// back: called by the front ends that run a script for a person (a plain
// run, `--walk`, the REPL, the terminal debugger). A server never calls it:
// whoever started it (an editor) may be the one at the terminal.
void keep_terminal_settings_for_commands() noexcept;

class TerminalSettings {
 public:
  // The settings now, where the front end asked for it and the tool's job
  // holds its controlling terminal; none otherwise.
  static std::optional<TerminalSettings> note();
  // Puts them back if the job still holds the terminal and they changed.
  void put_back() const noexcept;

 private:
  explicit TerminalSettings(const termios& settings) : settings_(settings) {}
  termios settings_;
};

}  // namespace tovik
