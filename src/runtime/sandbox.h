// The sandbox policy of a thread: what a script run for an agent or under
// --sandbox may reach. Two gates consult it: the virtual machine's IMPORT
// (check_import) and the builtin 打开 (allow_write). A thread starts with no
// policy, and then every import is allowed; only the sandbox workers install
// one, for the duration of their run, on their own thread.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/result.h"

namespace tovik {

struct SandboxPolicy {
  bool allow_write = false;          // file modules, local packages, 打开
  bool allow_network = false;        // 网络, 系统, bridged network/system modules
  bool allow_python_import = false;  // 从 python 导入

  // Success, or the 运行期错误 (E2000) that refuses the import. from_python
  // and from_local say which kind of import it is; neither means a
  // standard-library module.
  Status check_import(std::string_view module, bool from_python, bool from_local) const;
};

// The body of SandboxPolicy::check_import.
Status check_sandbox_import(const SandboxPolicy& policy, std::string_view module, bool from_python, bool from_local);

// Success, or the 运行期错误 that refuses file access under a policy without
// allow_write, naming the function (「打开」, 「json.读文件」, ...). Every native
// that reads or writes a file by path asks this first, so modules that are
// always importable (json, 加密) cannot reach the file system in a sandbox.
Status check_sandbox_file_access(std::string_view function_name);

// Installs (or, with none, removes) the calling thread's policy.
void set_thread_sandbox_policy(std::optional<SandboxPolicy> policy);
// The calling thread's policy, or null when none is installed. Valid until
// the thread's next set_thread_sandbox_policy.
const SandboxPolicy* thread_sandbox_policy() noexcept;

}  // namespace tovik
