// The description override fetched from a URL.
#include <chrono>

#include "base/format.h"
#include "base/strings.h"
#include "core/core.h"
#include "httpclient/client.h"

namespace pomex::core {

namespace {
// Handed to the client as its total timeout, so a slow server fails the request after 30 seconds
// instead of holding it up.
inline constexpr auto kDescriptionOverrideTimeout = std::chrono::seconds(30);
// A description is text; anything larger is refused rather than held in memory.
inline constexpr int64_t kDescriptionOverrideMaxBytes = 4 << 20;
}  // namespace

// Text given directly wins over the URL, and with neither the request comes back unchanged. A
// fetched text is put into a copy's DescriptionOverrideRaw, so resolving that copy again returns
// at the first test without a second fetch.
Result<api::Request> Core::resolveDescriptionOverrideRequest(const Context& ctx, const api::Request& req) {
  if (!strings::TrimSpace(req.DescriptionOverrideRaw).empty()) return req;
  std::string url(strings::TrimSpace(req.DescriptionOverrideURL));
  if (url.empty()) return req;
  std::string lower = strings::ToLower(url);
  if (!strings::HasPrefix(lower, "http://") && !strings::HasPrefix(lower, "https://")) {
    return Unexpected(errors::New("core: description override url: only http and https are allowed"));
  }
  httpclient::ClientOptions opts;
  opts.total_timeout = kDescriptionOverrideTimeout;
  // One byte above the limit lets a body of exactly 4194304 bytes through while a longer one can
  // still be told apart and refused below.
  opts.max_body_bytes = kDescriptionOverrideMaxBytes + 1;
  httpclient::Client client(opts);
  auto resp = client.Do(ctx, httpclient::Request::Get(url));
  if (!resp) return Unexpected(Errorf("core: description override fetch: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    return Unexpected(Errorf("core: description override fetch: unexpected status %d", resp->status));
  }
  if (resp->body_truncated || static_cast<int64_t>(resp->body.size()) > kDescriptionOverrideMaxBytes) {
    return Unexpected(Errorf("core: description override read: body exceeds %d bytes", kDescriptionOverrideMaxBytes));
  }
  // A blank text would count as no override at all, so it is an error here; a 204 answer passes
  // the status test but ends here.
  if (strings::TrimSpace(resp->body).empty()) {
    return Unexpected(errors::New("core: description override fetch returned empty body"));
  }
  api::Request out = req;
  out.DescriptionOverrideRaw = resp->body;
  return out;
}

}  // namespace pomex::core
