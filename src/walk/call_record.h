// One active call on the walker's call stack (Walker::call_stack).
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/objects.h"
#include "walk/scope.h"

namespace tovik {

// Where a call was made, the function and the call's own scope, both alive
// while the call runs (the caller holds the callee, the walker the scope).
struct CallRecord {
  uint32_t line = 0;
  uint32_t col = 0;
  bool in_traceback = true;  // plain function calls; not methods or constructors
  // The records up to this one (itself included) that tracebacks list: an
  // error leaving a recursion of methods, which lists none, looks at none.
  uint32_t listed = 0;
  const WalkFunctionObject* callee = nullptr;
  WalkScope* scope = nullptr;

  std::string_view function() const noexcept { return callee->name; }
};

}  // namespace tovik
