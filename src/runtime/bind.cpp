/*
 * Places one call's arguments into a slot per parameter, in passes that share two parallel arrays,
 * slots and filled. Positions go first, then keywords, then defaults, and a last pass reports
 * ordinary parameters that nothing reached. The order sets precedence: a later keyword overwrites,
 * while a default enters only where filled is still false. An error in any pass returns at once,
 * so no partial result gets out.
 */
#include "runtime/bind.h"

#include <algorithm>

#include "runtime/dict.h"
#include "runtime/objects.h"

namespace tovik {

namespace {

std::string join_names(std::span<const std::string> names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += "、";
    out += names[i];
  }
  return out;
}

}  // namespace

Result<std::vector<Value>> bind_call_arguments(std::string_view function_name,
                                               std::span<const std::string> param_names,
                                               std::span<const ParamKind> param_kinds,
                                               const ParamDefaults* defaults,
                                               std::span<const Value> positional,
                                               std::span<const std::string> kw_names,
                                               std::span<const Value> kw_values) {
  const size_t count = param_names.size();
  // The kinds may be shorter than the names; parameters past their end count as ordinary.
  auto kind_of = [&](size_t i) { return i < param_kinds.size() ? param_kinds[i] : ParamKind::Ordinary; };
  // For a, b, *rest, **kw these become 2 and 3, and p below is 2.
  std::optional<size_t> rest_positional, rest_keyword;
  for (size_t i = 0; i < count; ++i) {
    if (kind_of(i) == ParamKind::RestPositional && !rest_positional) rest_positional = i;
    if (kind_of(i) == ParamKind::RestKeyword && !rest_keyword) rest_keyword = i;
  }
  // The ordinary parameters that positions and keywords may fill.
  const size_t p = rest_positional ? *rest_positional : rest_keyword ? *rest_keyword : count;
  const size_t keywords = std::min(kw_names.size(), kw_values.size());
  const std::string name(function_name);

  // A rest-keyword parameter alone does not absorb surplus positions. The count reported includes
  // keywords: two parameters given three positions and one keyword report 4 passed.
  if (!rest_positional && positional.size() > p) {
    return run_error(ErrorKind::TypeError, "函数「" + name + "」需要 " + std::to_string(p) + " 个参数，但传了 " +
                                               std::to_string(positional.size() + keywords) + " 个");
  }

  std::vector<Value> slots(count);
  std::vector<bool> filled(count, false);
  const size_t by_position = std::min(positional.size(), p);
  for (size_t i = 0; i < by_position; ++i) {
    slots[i] = positional[i];
    filled[i] = true;
  }
  // With p = 2, five positions leave three here; two or fewer leave an empty list, so the slot is
  // still filled.
  if (rest_positional) {
    std::vector<Value> rest(positional.begin() + static_cast<ptrdiff_t>(by_position), positional.end());
    slots[*rest_positional] = make_list(std::move(rest));
    filled[*rest_positional] = true;
  }

  std::vector<DictEntry> extra;
  for (size_t k = 0; k < keywords; ++k) {
    const std::string& kw = kw_names[k];
    // The search stops at p, so a keyword spelled like a rest parameter is treated as unknown.
    auto it = std::find(param_names.begin(), param_names.begin() + static_cast<ptrdiff_t>(p), kw);
    if (it != param_names.begin() + static_cast<ptrdiff_t>(p)) {
      const size_t i = static_cast<size_t>(it - param_names.begin());
      slots[i] = kw_values[k];
      filled[i] = true;
    } else if (rest_keyword) {
      extra.push_back({Value::text(kw), kw_values[k]});
    } else {
      return run_error_with_hint(ErrorKind::TypeError, "函数「" + name + "」没有叫「" + kw + "」的参数",
                                 "它的参数是：" + join_names(param_names));
    }
  }
  if (rest_keyword) {
    slots[*rest_keyword] = dict_value_from_pairs(std::move(extra));
    filled[*rest_keyword] = true;
  }

  if (defaults) {
    // Defaults align from the first parameter: with p = 3 and two entries, the third parameter
    // stays required.
    const size_t n = std::min(defaults->size(), p);
    for (size_t i = 0; i < n; ++i) {
      if (!filled[i] && (*defaults)[i]) {
        slots[i] = *(*defaults)[i];
        filled[i] = true;
      }
    }
  }

  // Gathers every missing name so that one error lists them all.
  std::string missing;
  bool any_missing = false;
  for (size_t i = 0; i < p; ++i) {
    if (filled[i]) continue;
    if (any_missing) missing += "、";
    missing += param_names[i];
    any_missing = true;
  }
  if (any_missing) return run_error(ErrorKind::TypeError, "函数「" + name + "」缺少参数：" + missing);
  return slots;
}

}  // namespace tovik
