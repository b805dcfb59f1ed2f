// The terminal's settings around a command of the user's.
//
// A command runs as one more process of the tool's job (call_keeper.h):
// whenever the job holds the terminal the command can read it, and the
// terminal's own signals reach it with the rest of the job. Nothing of the
// tool hands the terminal to anyone or takes it back.
//
// One thing is left for the tool to do: a command that the tool ends (at
// its deadline, at the output cap, in a cancelled run, on an end signal, or
// because the tool itself was killed) cannot put back what it changed on
// the terminal — `read -s` or `stty -echo` turns echoing off, a full-screen
// program turns on raw input — and the next prompt would take what is
// typed blind. So, while the tool's job holds the terminal, the call's
// keeper notes the settings as such a command starts and puts them back
// after it has ended the command, however that end came, when they differ
// and the job still holds the terminal (keeper_terminal.cpp does both, with
// system calls alone). What a command that ends by itself leaves on the
// terminal is its own doing, as under a shell script or Python. A tool
// with no controlling terminal, or in the background, looks at nothing.
#pragma once

namespace tovik {

// Lets the commands that are the user's have their terminal settings put
// back: called by the front ends that run a script for a person (a plain
// run, `--walk`, the REPL, the terminal debugger). A server never calls it:
// whoever started it (an editor) may be the one at the terminal.
void keep_terminal_settings_for_commands() noexcept;

// Whether a front end asked for it.
bool terminal_settings_kept() noexcept;

}  // namespace tovik
