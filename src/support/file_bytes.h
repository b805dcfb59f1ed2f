// Whole files as bytes, files read a block at a time, and directory creation
// with all missing parents: the file-system steps of the archive code, the
// digests of files and the network downloads. Failures are the system's
// wording of the error ("... (os error N)"). A path holding a NUL byte never
// reaches the system (it would name a shorter path there): it fails with
// kNulInPathText.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/outcome.h"

namespace tovik {

inline constexpr std::string_view kNulInPathText = "file name contained an unexpected NUL byte";

// The whole content of a file (symbolic links followed).
Outcome<std::string> read_file_bytes(const std::string& path);

// Hands the content of a file to `consume` in blocks, in order, so a file of
// any size is read in constant memory.
OutcomeStatus read_file_blocks(const std::string& path, const std::function<void(std::string_view)>& consume);

// Creates the file or replaces its content (permission bits 0666 before the
// umask).
OutcomeStatus write_file_bytes(const std::string& path, std::string_view bytes);

// Writes all of bytes to a descriptor, retrying after interruptions and short
// writes; the error number of a failure, else 0.
int write_all(int fd, std::string_view bytes);

// Creates the directory and every missing parent (0777 before the umask). An
// existing directory is fine; an existing file of another kind is not.
OutcomeStatus make_directories(const std::string& path);

}  // namespace tovik
