// The one way a client is made for a site's requests: the session's cookie jar and the site's
// time-out, body cap, redirect policy and User-Agent; every other option is the HTTP client's
// default. Adapters hand the client to the kit's requests (FetchPage, Send, Submit, RunLogin).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "httpclient/client.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::commonhttp {

struct SiteClientOptions {
  std::shared_ptr<web::CookieJar> jar{};                         // none: no cookies kept
  std::chrono::milliseconds timeout = std::chrono::seconds(45);  // of every request, in total
  std::optional<int64_t> max_body_bytes{};                       // unset: the client's cap; 0: none
  std::optional<httpclient::RedirectPolicy> redirect{};          // unset: followed
  std::optional<std::string> user_agent{};                       // unset: "pomex"; "": none sent
};

// A client of those options; requests may still set their own.
httpclient::Client NewSiteClient(const SiteClientOptions& options = {});

}  // namespace pomex::trackers::impl::commonhttp
