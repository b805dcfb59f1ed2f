/*
 * Turns a policy's three flags into a verdict: an empty Status to go ahead, or an error whose
 * hint, where there is one, names the flag to enable. check_sandbox_import judges the policy
 * handed to it and never looks at the thread's own. check_sandbox_file_access instead reads the
 * thread-local policy, so its answer depends on what set_thread_sandbox_policy last stored on the
 * calling thread.
 */
#include "runtime/sandbox.h"

#include <array>
#include <string>

#include "runtime/errors.h"

namespace tovik {

namespace {

thread_local std::optional<SandboxPolicy> t_policy;

// Bridged modules whose first name component reaches the network or the
// system; they need allow_network.
constexpr std::array<std::string_view, 20> kBridgedSystemModules = {
    "os",     "sys",     "http",    "email",   "socket",   "urllib",   "ftplib",
    "shutil", "ctypes",  "poplib",  "urllib2", "urllib3",  "httplib",  "smtplib",
    "pathlib", "imaplib", "requests", "httplib2", "telnetlib", "subprocess",
};

// Standard-library modules that touch nothing outside the script.
constexpr std::array<std::string_view, 8> kAlwaysAllowed = {"json", "随机", "数学", "文本",
                                                            "时间", "日期", "正则", "加密"};

template <size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

RunError refuse(std::string message, std::optional<std::string> hint = std::nullopt) {
  return run_error_generic(std::move(message), std::move(hint));
}

}  // namespace

// The kind of import picks the rule set, local before python, so a call with both flags set is
// judged as local. Standard-library names are compared whole, and a name matching no list or case
// is refused whatever the flags say.
Status check_sandbox_import(const SandboxPolicy& policy, std::string_view module, bool from_python, bool from_local) {
  const std::string name(module);
  if (from_local) {
    if (policy.allow_write) return {};
    return refuse("沙箱禁止「从 本地包」导入（涉及文件访问）", "如需本地包，请显式开启 allow_write");
  }
  if (from_python) {
    if (!policy.allow_python_import) {
      return refuse("沙箱禁止「从 python」导入模块", "如需 Python 桥接，请显式开启 allow_python_import");
    }
    // Only the part before the first dot is looked up, so "os.path" is judged as "os". Without a
    // dot, find gives npos and substr keeps the whole name.
    std::string_view first = module.substr(0, module.find('.'));
    if (among(kBridgedSystemModules, first) && !policy.allow_network) {
      return refuse("沙箱禁止导入模块「" + name + "」（网络/系统访问被拦截）");
    }
    return {};
  }
  if (among(kAlwaysAllowed, module)) return {};
  if (module == "文件" || module == "表格") {
    if (policy.allow_write) return {};
    return refuse("沙箱禁止导入「" + name + "」（涉及文件读写）", "如需文件读写，请显式开启 allow_write");
  }
  if (module == "路径" || module == "压缩") {
    if (policy.allow_write) return {};
    return refuse("沙箱禁止导入「" + name + "」（涉及文件系统访问）", "如需文件系统访问，请显式开启 allow_write");
  }
  if (module == "网络") {
    if (policy.allow_network) return {};
    return refuse("沙箱禁止导入「网络」（涉及网络访问）", "如需网络访问，请显式开启 allow_network");
  }
  if (module == "系统") {
    if (policy.allow_network) return {};
    return refuse("沙箱禁止导入「系统」（涉及执行外部命令/系统访问）", "如需系统访问，请显式开启 allow_network");
  }
  return refuse("沙箱不允许导入模块「" + name + "」");
}

Status SandboxPolicy::check_import(std::string_view module, bool from_python, bool from_local) const {
  return check_sandbox_import(*this, module, from_python, from_local);
}

void set_thread_sandbox_policy(std::optional<SandboxPolicy> policy) { t_policy = policy; }

const SandboxPolicy* thread_sandbox_policy() noexcept { return t_policy ? &*t_policy : nullptr; }

Status check_sandbox_file_access(std::string_view function_name) {
  const SandboxPolicy* policy = thread_sandbox_policy();
  // No installed policy means the thread is not sandboxed, so access is granted.
  if (policy == nullptr || policy->allow_write) return {};
  return run_error_generic("沙箱禁止「" + std::string(function_name) + "」文件（涉及文件读写）",
                           "如需文件读写，请显式开启 allow_write");
}

}  // namespace tovik
