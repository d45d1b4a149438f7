/*
 * Encodes a call, posts it and turns the answer into a JSONRPCReply or an error tagged with the
 * step that failed. CallJSONRPC checks in a fixed order: status, size, syntax, duplicate names if
 * asked, then shape, and the first check that fails decides the step. Its failures all pass
 * through rpcFailure, which masks the secrets. An "error" member sent by the server is not a
 * failure here: the call succeeds, and the caller has to look at ErrorObject before relying on
 * Result.
 */
#include "trackers/impl/commonhttp/jsonrpc.h"

#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/site_client.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& s : secrets) {
    if (!s.empty()) out = strings::ReplaceAll(out, s, "[REDACTED]");
  }
  return out;
}

// The call's failure of one step, every secret masked; cancellation stays recognisable.
Error rpcFailure(const JSONRPCCall& call, JSONRPCStep step, int status, const Error& text) {
  // The returned error is built from the masked text and the sentinels alone. The original cause
  // is left out of the chain because its own message could still show a secret, so callers tell
  // failures apart by step and status, not by looking for a TransportError.
  std::vector<Error> keep;
  for (const Error& sentinel : {ErrCanceled, ErrDeadlineExceeded}) {
    if (errors::Is(text, sentinel)) keep.push_back(sentinel);
  }
  Error masked = errors::Wrapped(maskSecrets(text.Message(), call.secrets), std::move(keep));
  return Error(std::make_shared<JSONRPCCallError>(step, status, std::move(masked)));
}

// Walks the document's events and stops at the first object that names a member twice.
class duplicateNameWalker final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Error found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    frame& f = frames_.back();
    if (!f.names.insert(name).second) {
      found = f.top ? Errorf("duplicate JSON object key %q", name)
                    : Errorf("duplicate JSON object key %q at %q", name, f.path);
      return false;
    }
    f.pending = name;
    return true;
  }
  // Ends the walk with found still nil, so broken syntax is not mistaken for a duplicate.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct frame {
    bool object = false;
    bool top = false;
    std::string path;
    std::set<std::string> names;
    std::string pending;
    size_t index = 0;
  };
  std::vector<frame> frames_;

  // The path of the value that starts now.
  std::string childPath() {
    // Reading the path has a side effect: in an array it moves index on. That is why value() calls
    // it and drops the result; in [5,{"x":1,"x":2}] the 5 takes index 0 and the object is rightly
    // placed at "[1]".
    if (frames_.empty()) return "";
    frame& f = frames_.back();
    if (!f.object) return f.path + "[" + std::to_string(f.index++) + "]";
    return f.top ? f.pending : f.path + "." + f.pending;
  }
  bool value() {
    childPath();
    return true;
  }
  bool open(bool object) {
    frame f;
    f.object = object;
    f.top = frames_.empty();
    // Must come before the push, while the enclosing container is still the last frame; top is
    // likewise read while frames_ is empty for the root.
    f.path = childPath();
    frames_.push_back(std::move(f));
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }
};

}  // namespace

// The results are used as format strings, so api and method must not contain a "%". With "API" and
// "list", send becomes "API list request: %w" but decode becomes "API decode list response: %w".
JSONRPCTexts JSONRPCTextsFor(std::string_view api, std::string_view method) {
  std::string m = std::string(api) + " " + std::string(method);
  JSONRPCTexts t;
  t.encode = m + " encode: %w";
  t.build = m + " request build: %w";
  t.send = m + " request: %w";
  t.status = m + " failed status=%d";
  t.decode = std::string(api) + " decode " + std::string(method) + " response: %w";
  t.tooLarge = std::string(api) + " decode " + std::string(method) + " response: response body exceeds %d bytes";
  return t;
}

std::optional<JSONRPCStep> FailedJSONRPCStep(const Error& err) {
  if (const auto* e = errors::As<JSONRPCCallError>(err)) return e->step();
  return std::nullopt;
}

const json::Value& JSONRPCReply::Document() const {
  // Static, so the returned reference stays valid; a reply without a doc then reads as an object
  // with no members.
  static const json::Value kEmpty = json::Value::object();
  return doc ? *doc : kEmpty;
}

const json::Value* JSONRPCReply::Result() const {
  // The pointer leads into doc and is good only while some copy of the reply holds that document.
  const json::Value* r = json::FindExact(Document(), "result");
  return r == nullptr || r->is_null() ? nullptr : r;
}

std::optional<JSONRPCErrorObject> JSONRPCReply::ErrorObject() const {
  const json::Value* e = json::FindExact(Document(), "error");
  if (e == nullptr || e->is_null() || (e->is_object() && e->empty())) return std::nullopt;
  JSONRPCErrorObject out;
  // Anything but an object still counts as an error, with code 0: "error":"bad" gives the message
  // bad, and "error":false gives the message false.
  if (!e->is_object()) {
    out.message = e->is_string() ? e->get<std::string>() : e->dump();
    return out;
  }
  if (const json::Value* code = json::FindExact(*e, "code"); code != nullptr && code->is_number()) {
    // A code written as a fraction is cut to an integer, so -32000.0 becomes -32000; a code sent
    // as text is ignored and stays 0.
    out.code = code->is_number_integer() ? code->get<int64_t>() : static_cast<int64_t>(code->get<double>());
  }
  if (const json::Value* msg = json::FindExact(*e, "message"); msg != nullptr && msg->is_string()) {
    out.message = msg->get<std::string>();
  }
  return out;
}

namespace {

Result<std::string> encodeRequest(json::Value id, std::string_view method, const json::Value& params) {
  json::Value body = json::Value::object();
  body["id"] = std::move(id);
  body["jsonrpc"] = std::string(kJSONRPCVersion);
  body["method"] = std::string(method);
  // Params are sent as a list: {"a":1} goes out as [{"a":1}], while an array is passed on
  // unchanged.
  body["params"] = params.is_array() ? params : json::Value::array({params});
  return json::MarshalChecked(body);
}

}  // namespace

Result<std::string> EncodeJSONRPCRequest(std::string_view id, std::string_view method, const json::Value& params) {
  return encodeRequest(std::string(id), method, params);
}

Result<std::string> EncodeJSONRPCRequest(int64_t id, std::string_view method, const json::Value& params) {
  return encodeRequest(id, method, params);
}

Error FindDuplicateJSONNames(std::string_view text) {
  duplicateNameWalker walker;
  try {
    nlohmann::json::sax_parse(text.begin(), text.end(), &walker);
  } catch (const std::exception&) {
    return Error();  // not JSON: the decoder reports it
  }
  return walker.found;
}

Result<JSONRPCReply> CallJSONRPC(const Context& ctx, const JSONRPCCall& call, const json::Value& params,
                                 const httpclient::Client* client) {
  const JSONRPCTexts& t = call.texts;
  auto body = call.numericID ? EncodeJSONRPCRequest(*call.numericID, call.method, params)
                             : EncodeJSONRPCRequest(call.id, call.method, params);
  if (!body) return Unexpected(rpcFailure(call, JSONRPCStep::kEncode, 0, Errorf(t.encode, body.error())));

  // Declared outside the branch because client points into it until the function returns.
  std::optional<httpclient::Client> own;
  if (client == nullptr) {
    own.emplace(NewSiteClient({.timeout = kJSONRPCTimeout}));
    client = &*own;
  }
  httpclient::Request req = httpclient::Request::Post(call.url, std::move(*body), "application/json");
  req.cookie_jar = std::shared_ptr<httpclient::CookieJar>();  // no session cookies ride along
  if (call.timeout) req.total_timeout = *call.timeout;
  int64_t cap = call.max_reply_bytes > 0 ? call.max_reply_bytes : kMaxJSONRPCReplyBytes;
  // The extra byte separates a reply that just fits from one that is too long: with a cap of
  // 1048576, a body of that size passes and one of 1048577 is refused.
  req.max_body_bytes = cap + 1;
  if (!strings::TrimSpace(call.userAgent).empty()) req.headers.Set("User-Agent", call.userAgent);

  auto resp = client->Do(ctx, req);
  if (!resp) {
    const auto* transport = errors::As<httpclient::TransportError>(resp.error());
    // An invalid request never left, so it is reported as a build failure rather than a missing
    // reply.
    bool build = transport != nullptr && transport->kind() == httpclient::TransportErrorKind::kInvalidRequest;
    return Unexpected(rpcFailure(call, build ? JSONRPCStep::kBuild : JSONRPCStep::kSend, 0,
                                 Errorf(build ? t.build : t.send, resp.error())));
  }
  if (resp->status < 200 || resp->status > 299) {
    return Unexpected(rpcFailure(call, JSONRPCStep::kStatus, resp->status, Errorf(t.status, resp->status)));
  }
  if (resp->body_truncated || static_cast<int64_t>(resp->body.size()) > cap) {
    return Unexpected(rpcFailure(call, JSONRPCStep::kTooLarge, resp->status, Errorf(t.tooLarge, cap)));
  }
  auto doc = json::Parse(resp->body);
  if (!doc) {
    Error cause = Errorf("unmarshal response body: %w", json::PlacedSyntaxError(resp->body, doc.error()));
    return Unexpected(rpcFailure(call, JSONRPCStep::kDecode, resp->status, Errorf(t.decode, cause)));
  }
  // The text has already parsed, so a nil answer here means no duplicates, not bad JSON.
  if (call.rejectDuplicateNames) {
    if (Error dup = FindDuplicateJSONNames(resp->body)) {
      return Unexpected(rpcFailure(call, JSONRPCStep::kDecode, resp->status, Errorf(t.decode, dup)));
    }
  }
  // A list or a bare value ends here as kShape, though with the decode text. If duplicates are
  // refused, [{"a":1,"a":2}] has already failed above as kDecode.
  if (!doc->is_object()) {
    Error cause = errors::New("unmarshal response body: reply is not an object");
    return Unexpected(rpcFailure(call, JSONRPCStep::kShape, resp->status, Errorf(t.decode, cause)));
  }
  JSONRPCReply out;
  out.status = resp->status;
  // Copies of the reply share this one immutable document.
  out.doc = std::make_shared<const json::Value>(std::move(*doc));
  return out;
}

}  // namespace pomex::trackers::impl::commonhttp
