// The environment check (医生, --doctor): tells a user whether the
// installation is usable: version, engine, the executable's path, whether
// `tovik` is on PATH, the package directories, whether standard output is a
// terminal and, unless --no-net is given, whether the package index can be
// reached. Everything goes to standard output; nothing ends the report early.
#pragma once

namespace tovik {

// Prints the report; 0 when no problem was found, else 1. A problem is an
// executable path that cannot be determined or, when the network check runs,
// an index that no source delivers; the rest only informs.
int run_doctor_command(bool no_net);

}  // namespace tovik
