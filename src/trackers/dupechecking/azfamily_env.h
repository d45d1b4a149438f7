// What the cookie-session searches of the trackers are built with: the settings, the one HTTP
// client and the tracker cookie store (a seam, so tests hand out cookies without a database).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "trackers/dupechecking/handler.h"
#include "trackers/dupechecking/site_handler.h"
#include "web/cookiejar.h"

namespace pomex::trackers::dupechecking {

// A tracker's stored cookies for a host.
using siteCookieLoader = std::function<Result<std::vector<web::Cookie>>(const Context&, const std::string& tracker,
                                                                        const std::string& host)>;

struct siteSearchEnv {
  config::Config cfg;
  std::shared_ptr<httpclient::Client> http;
  siteCookieLoader cookies;
  std::shared_ptr<api::Logger> logger;  // may be null: nothing is logged
};

// The env of a registered handler: the cookie store under the settings' database path.
siteSearchEnv siteEnvFromDeps(const HandlerDeps& deps);

// The tracker's stored cookies for the host of base (the kit's default host when base has none).
Result<std::vector<web::Cookie>> siteCookies(const Context& ctx, const siteSearchEnv& env, std::string_view tracker,
                                             std::string_view base);
// "tt%07d", or "" for 0.
std::string siteIMDbText(int64_t id);

// A registered handler over one of the trackers' search functions.
class fnSiteHandler final : public searchHandler {
 public:
  using Fn = std::function<Result<SearchResult>(const Context&, const api::PreparedMetadata&, const std::string&)>;
  explicit fnSiteHandler(Fn fn) : fn_(std::move(fn)) {}
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string& tracker) const override {
    return fn_(ctx, meta, tracker);
  }

 private:
  Fn fn_;
};

using siteSearchFn = Result<SearchResult> (*)(const Context&, const siteSearchEnv&, const api::PreparedMetadata&);
// A handler over fn with the env of the deps (the tracker argument is the handler's own).
HandlerPtr newSiteHandler(const HandlerDeps& deps, siteSearchFn fn);

}  // namespace pomex::trackers::dupechecking
