// The standard-library modules built so far, one line each; stdlib/mod.cpp
// puts each into its row of the registry.
#pragma once

#include "runtime/native.h"

namespace tovik {

extern const NativeModule kJsonModule;  // stdlib/jsonmod.cpp
extern const NativeModule kMathModule;  // stdlib/mathmod.cpp
extern const NativeModule kRandomModule;  // stdlib/randmod.cpp
extern const NativeModule kTextModule;  // stdlib/textmod.cpp
extern const NativeModule kIterModule;       // stdlib/itermod.cpp
extern const NativeModule kContainerModule;  // stdlib/containermod.cpp
extern const NativeModule kDiffModule;       // stdlib/diffmod.cpp
extern const NativeModule kHtmlModule;       // stdlib/htmlmod.cpp
extern const NativeModule kDateModule;    // stdlib/datemod.cpp
extern const NativeModule kTimeModule;    // stdlib/timemod.cpp
extern const NativeModule kSystemModule;  // stdlib/sysmod.cpp
extern const NativeModule kFileModule;    // stdlib/filemod.cpp
extern const NativeModule kPathModule;    // stdlib/pathmod.cpp
extern const NativeModule kConfigModule;  // stdlib/configmod.cpp
extern const NativeModule kCryptoModule;  // stdlib/cryptomod.cpp
extern const NativeModule kZipModule;     // stdlib/zipmod.cpp
extern const NativeModule kRegexModule;   // stdlib/regexmod.cpp
extern const NativeModule kNetModule;     // stdlib/netmod.cpp
extern const NativeModule kTableModule;     // stdlib/tablemod.cpp
extern const NativeModule kStatsModule;     // stdlib/statsmod.cpp
extern const NativeModule kIdentModule;     // stdlib/identmod.cpp
extern const NativeModule kEncodingModule;  // stdlib/encodingmod.cpp
extern const NativeModule kTestModule;      // stdlib/testmod.cpp
extern const NativeModule kLogModule;       // stdlib/logmod.cpp
extern const NativeModule kArgsModule;      // stdlib/argsmod.cpp

}  // namespace tovik
