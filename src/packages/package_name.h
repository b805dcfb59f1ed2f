// The one check every package name passes before it becomes part of a path.
//
// A package name is used as a single directory name inside a packages
// directory (安装 writes it, 卸载 and 安装 --force delete it) and as the top
// directory of a packed archive. A name that is empty, "." or "..", or that
// holds a '/', a '\' (which archives read as '/') or a NUL byte would select
// the packages directory itself or a place outside it, so it is refused
// before any path is built from it. A name that starts with the staging
// prefix (locations.h) is refused: the commands take such a directory for
// an unfinished install and delete it. A name holding a control character
// (C0, DEL or C1), a format character (bidirectional controls such as
// U+202E, the byte-order mark, joiners) or a line or paragraph separator is
// refused too: it would reach directory names, archive names and listings,
// where it can act on the terminal they are shown on or show the name as
// another (a name, unlike a description, is something a user must type and
// tell apart). Each refusal says which rule the name breaks, the name shown
// with every such character escaped (joiners too, which shown_package_text
// leaves as written) and the first one named by its code point. Nothing
// else is asked of a name.
#pragma once

#include <string_view>

#include "support/outcome.h"

namespace tovik {

// Success, or "包名「{}」不能用：…" saying what a name must be.
OutcomeStatus check_package_name(std::string_view name);

// The text as a terminal can show it safely: the characters that act on a
// terminal or reorder what is shown (support/text/unicode.h's
// is_display_control: C0, DEL and C1 controls, the bidirectional controls
// and marks) escaped, NUL as \0, other controls up to U+00FF as \xNN, the
// bidirectional ones as \uNNNN. Every other character, joiners and
// variation selectors included, is shown as written, and so are bytes that
// are not UTF-8. A refused name is shown so, and so is every text of a
// manifest, an index or an archive that the package commands print (a
// description in 列表, a version, a dependency's name and constraint, an
// archive's entry names): such a text could otherwise set the terminal's
// title, clear its screen, forge a line of the listing or turn part of it
// around. A text without such characters is shown as it is, so showing a
// shown text changes nothing.
std::string shown_package_text(std::string_view text);

inline bool is_valid_package_name(std::string_view name) { return check_package_name(name).ok(); }

}  // namespace tovik
