// Removing a directory tree without ever leaving it.
//
// remove_tree deletes a path and, when it is a directory, everything below
// it. Symbolic links are removed as links and never followed, so a link
// inside the tree (or the path itself being a link) cannot make the removal
// reach files elsewhere. The walk goes down one directory at a time relative
// to an open descriptor and climbs back through "..", keeping only one
// descriptor open whatever the depth: a tree nested deeper than any path
// can spell (an extracted archive can be) is removed all the same.
//
// The removal goes on past what it cannot remove and reports the first
// failure as the system's text ("... (os error N)"); a missing path is
// success. It expects no one else to rename directories of the tree while
// it runs (it is meant for trees the caller owns: packages and private
// temporary directories).
#pragma once

#include <string>

#include "support/outcome.h"

namespace tovik {

OutcomeStatus remove_tree(const std::string& path);

}  // namespace tovik
