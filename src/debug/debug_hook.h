// The debug session's side of the walker's hook, shared by the session
// driver (debug_session.cpp) and the stepping logic with its command
// language (debug_stepping.cpp, debug_commands.cpp).
#pragma once

#include <string>
#include <string_view>

#include "debug/debug_session.h"

namespace tovik {

// Before each statement: lets the front end handle its requests, records
// where the program is, and when the step mode or a breakpoint says so,
// stops and runs commands until one resumes. Fails with the quit signal
// once the session is quit.
Status debugger_on_statement(DebugSession& session, DebugFrontend& frontend, Walker& walker, const Node& statement,
                             const Ref<WalkScope>& scope);

// Before an item of a comprehension while the front end has requests
// waiting: lets it handle them, and stops there (at the comprehension's
// line) when one asks to pause. Fails with the quit signal once quit.
Status debugger_on_item(DebugSession& session, DebugFrontend& frontend, Walker& walker, const Node& comprehension,
                        const Ref<WalkScope>& scope);

// Fills `frames` from the walker's call stack.
void load_debug_frames(DebugSession& session, const Walker& walker);

// The quit signal: the error that ends the walk and that no 捕获 takes.
RunError debug_quit_error();

// Runs a command that does not resume the program (breakpoints, listings,
// evaluation, source, help), saying what it has to say. The word is canonical.
void run_viewing_command(DebugSession& session, Walker& walker, std::string_view word, std::string_view argument);

// The resuming words and 退出 among the canonical words.
bool is_resuming_word(std::string_view word);

// Line n of the source as listings show it: "→" when marked (else a
// blank), the number right-aligned to the digits of the line count, " │ "
// and the text (empty outside the file).
std::string source_listing_line(const DebugSession& session, int64_t line, bool marked);

}  // namespace tovik
