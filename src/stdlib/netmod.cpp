// The 网络 module: fetching a page, posting form data and fetching a JSON
// document over plain HTTP, with the client of support/net/http.h.
//
// Each function turns its arguments into an address, a time-out and an
// optional body, makes one exchange and turns the body into a value. The
// address is the display text of the first argument; the time-out (seconds,
// default 10, at least 0.1) bounds the whole exchange, and a run cancelled
// at its own deadline ends the call as every cancelled call ends. A failed
// exchange is reported as 访问「address」失败 or 提交到「address」失败
// followed by the client's reason; an address that is no http:// or
// https:// address, or that holds spaces or control characters, is refused
// before anything is sent, with the client's message as it is. Importing
// the module under a sandbox needs allow_network.
#include <cmath>
#include <optional>
#include <string>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/native.h"
#include "stdlib/json_codec.h"
#include "stdlib/modules.h"
#include "support/cancel.h"
#include "support/net/http.h"

namespace tovik {

namespace {

constexpr double kDefaultTimeout = 10.0;
constexpr double kMinTimeout = 0.1;

// The time-out argument at `index`, if given: any number, at least 0.1
// seconds (NaN counts as 0.1).
Result<double> timeout_of(std::span<const Value> args, size_t index) {
  if (args.size() <= index) return kDefaultTimeout;
  const double secs = TVK_TRY(native_arg_to_f64(args[index]));
  return std::isnan(secs) || secs < kMinTimeout ? kMinTimeout : secs;
}

Result<HttpUrl> address_of(const std::string& text) {
  Outcome<HttpUrl> url = parse_http_url(text);
  if (!url) return run_error_generic(url.error());
  return url.take();
}

// One exchange; a failure is worded "{verb}「address」失败：reason".
Result<std::string> exchange(std::string_view verb, const std::string& address, std::string_view method,
                             std::optional<std::string_view> body, double timeout) {
  const HttpUrl url = TVK_TRY(address_of(address));
  Outcome<std::string> text = http_request_text(url, method, body, timeout);
  if (!text && cancel_requested()) return cancelled_error();
  if (!text) return run_error_generic(std::string(verb) + "「" + address + "」失败：" + text.error());
  return text.take();
}

RunResult net_get(std::span<const Value> args, Host&) {
  const std::string address = value_to_display_string(args[0]);
  const double timeout = TVK_TRY(timeout_of(args, 1));
  return Value::text(TVK_TRY(exchange("访问", address, "GET", std::nullopt, timeout)));
}

RunResult net_post(std::span<const Value> args, Host&) {
  const std::string address = value_to_display_string(args[0]);
  const double timeout = TVK_TRY(timeout_of(args, 2));
  // The data goes out as its display text, unencoded: a form is passed
  // already written as one (a=1&b=2).
  const std::string body = args.size() > 1 && !args[1].is_null() ? value_to_display_string(args[1]) : std::string();
  return Value::text(TVK_TRY(exchange("提交到", address, "POST", body, timeout)));
}

RunResult net_get_json(std::span<const Value> args, Host&) {
  const std::string address = value_to_display_string(args[0]);
  const double timeout = TVK_TRY(timeout_of(args, 1));
  const std::string text = TVK_TRY(exchange("访问", address, "GET", std::nullopt, timeout));
  return json_text_to_value(text);
}

constexpr NativeFunctionDef kNetFunctions[] = {
    {"获取", {"网址", "超时"}, 1, false, net_get,
     "用 GET 取网页内容，得到文本；超时是秒数，默认 10，例如 获取('http://example.com/')"},
    {"提交", {"网址", "数据", "超时"}, 1, false, net_post,
     "用 POST 把数据当表单提交，得到响应文本；数据原样发出，例如 'a=1&b=2'"},
    {"获取JSON", {"网址", "超时"}, 1, false, net_get_json, "取网址上的 JSON 文档，读成字典、列表等值"},
};
static_assert(native_rows_well_formed(kNetFunctions));

}  // namespace

const NativeModule kNetModule{"网络", NativeFamily::Library, kNetFunctions};

}  // namespace tovik
