// The one JSON-RPC 2.0 client of the adapters, lookups and searches of the sites with such an
// API: a POST of {"id","jsonrpc":"2.0","method","params"} with the API key among the params,
// the reply read within a cap, decoded as one object (duplicate member names optionally
// refused) and split into its "result" and "error" members. The key never reaches an error
// text: every secret of the call is masked in every failure, the cancellation sentinels kept.
//
//   JSONRPCCall call;
//   call.url = apiURL;
//   call.id = "upload";
//   call.method = "getTorrentsSearch";
//   call.secrets = {token};
//   call.texts = JSONRPCTextsFor("trackers: " + id + " API", call.method);
//   auto reply = CallJSONRPC(ctx, call, json::Value::array({token, search, 50}));
//   if (reply && reply->Result()) ... (*reply->Result())["torrents"] ...
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "httpclient/client.h"

namespace pomex::trackers::impl::commonhttp {

inline constexpr std::chrono::seconds kJSONRPCTimeout{30};
inline constexpr int64_t kMaxJSONRPCReplyBytes = 1048576;
inline constexpr std::string_view kJSONRPCVersion = "2.0";

// The step of a call that failed, for callers that treat a refusing status or an odd reply
// apart from a transport failure.
enum class JSONRPCStep {
  kEncode,    // the params could not be written
  kBuild,     // the request could not be made (the URL)
  kSend,      // no reply
  kStatus,    // a status outside 200..299 (the body is not read)
  kTooLarge,  // the reply passed the cap
  kDecode,    // not JSON, or duplicate member names
  kShape,     // JSON, but not an object
};

// The texts of a call's failures. "%w" is the cause; kStatus's text has one "%d" (the status)
// and kTooLarge's one "%d" (the cap).
struct JSONRPCTexts {
  std::string encode = "jsonrpc encode: %w";
  std::string build = "jsonrpc request build: %w";
  std::string send = "jsonrpc request: %w";
  std::string status = "jsonrpc failed status=%d";
  std::string tooLarge = "jsonrpc decode response: response body exceeds %d bytes";
  std::string decode = "jsonrpc decode response: %w";  // kDecode and kShape
};
// The texts of an API's method: "<api> <method> encode: %w", "<api> <method> request build: %w",
// "<api> <method> request: %w", "<api> <method> failed status=%d",
// "<api> decode <method> response: %w".
JSONRPCTexts JSONRPCTextsFor(std::string_view api, std::string_view method);

// A failure of one step; the text is the call's text for the step, secrets masked.
class JSONRPCCallError final : public ErrorNode {
 public:
  JSONRPCCallError(JSONRPCStep step, int status, Error text) : step_(step), status_(status), text_(std::move(text)) {}
  std::string Message() const override { return text_.Message(); }
  std::vector<Error> Unwrap() const override { return {text_}; }
  JSONRPCStep step() const { return step_; }
  int status() const { return status_; }  // the reply's status, 0 before one came

 private:
  JSONRPCStep step_;
  int status_;
  Error text_;
};
// The step of the first call failure in err's chain; nullopt when there is none.
std::optional<JSONRPCStep> FailedJSONRPCStep(const Error& err);

struct JSONRPCCall {
  std::string url;
  std::string id;  // sent as a JSON string
  // Sent instead of id, as a JSON number, for a server that numbers its calls.
  std::optional<int64_t> numericID;
  std::string method;
  // Masked ("[REDACTED]") in every error text: the API key and anything else secret in params.
  std::vector<std::string> secrets;
  // Unset: the client's own time-out; a call without a client gets a client of kJSONRPCTimeout.
  std::optional<std::chrono::milliseconds> timeout;
  int64_t max_reply_bytes = kMaxJSONRPCReplyBytes;  // one more byte fails
  // Refuse a reply in which one object names a member twice (the decoder would keep one).
  bool rejectDuplicateNames = false;
  // Sent as User-Agent when not blank.
  std::string userAgent;
  JSONRPCTexts texts;
};

// The JSON-RPC "error" member as the server wrote it.
struct JSONRPCErrorObject {
  int64_t code = 0;
  std::string message;
};

class JSONRPCReply {
 public:
  int status = 0;
  // The whole reply (an object).
  const json::Value& Document() const;
  // The "result" member; nullptr when absent or null.
  const json::Value* Result() const;
  // The "error" member when it is present and not null; an object without members counts as
  // no error (servers that always send "error": {}).
  std::optional<JSONRPCErrorObject> ErrorObject() const;

  std::shared_ptr<const json::Value> doc;
};

// The request body: {"id","jsonrpc","method","params"} written compactly in that (sorted) order.
Result<std::string> EncodeJSONRPCRequest(std::string_view id, std::string_view method, const json::Value& params);
Result<std::string> EncodeJSONRPCRequest(int64_t id, std::string_view method, const json::Value& params);

// Posts the call and reads its reply. client: unset, a new client of kJSONRPCTimeout without a
// cookie jar.
Result<JSONRPCReply> CallJSONRPC(const Context& ctx, const JSONRPCCall& call, const json::Value& params,
                                 const httpclient::Client* client = nullptr);

// "duplicate JSON object key %q at %q" (or without " at %q" for the top object) for the first
// object that names a member twice; nil when none does or the text is not JSON.
Error FindDuplicateJSONNames(std::string_view text);

}  // namespace pomex::trackers::impl::commonhttp
