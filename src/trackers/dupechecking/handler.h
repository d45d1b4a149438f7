// The one operation every tracker's duplicate search offers, and what the searches are built with.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::httpclient {
class Client;
}
namespace pomex::trackers::trackerdata {
class Client;
}

namespace pomex::trackers::dupechecking {

// What a search found. A note beginning "skip: " marks the tracker skipped with the rest as its
// reason; a note of NUL, "pomex-skip-code:", a code and NUL passes a skip code.
struct SearchResult {
  std::vector<api::DupeEntry> entries;
  std::vector<std::string> notes;
};

// A tracker's duplicate search. Values are shared by up to four workers at once and keep no
// state between searches. An error makes the tracker's result "failed".
class searchHandler {
 public:
  virtual ~searchHandler() = default;
  virtual Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                                      const std::string& tracker) const = 0;
};

using HandlerPtr = std::shared_ptr<const searchHandler>;
// Upper-case tracker id to its search; never changed once built.
using HandlerMap = std::map<std::string, HandlerPtr>;

// What a handler is built with: a copy of the settings, the service's logger (never null), its
// one HTTP client (20-second time-out) and the tracker-data client of the UNIT3D searches.
struct HandlerDeps {
  config::Config cfg;
  std::shared_ptr<api::Logger> logger;
  std::shared_ptr<httpclient::Client> http;
  std::shared_ptr<trackers::trackerdata::Client> tracker;
};

// The searches the trackers' homes registered (registry.h): one UNIT3D handler under every
// catalogued UNIT3D id, each tracker's own handler, then the UNIT3D handler under every
// configured id the catalog does not know that looks like a UNIT3D tracker.
HandlerMap buildHandlers(const HandlerDeps& deps);

}  // namespace pomex::trackers::dupechecking
