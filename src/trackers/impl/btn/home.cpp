#include "trackers/impl/btn/home.h"

#include "base/strings.h"
#include "config/tracker_defaults.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerdata/lookups.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::btn {

namespace {

// The lookup uses the API token of the metadata settings, at least this long.
constexpr size_t kMinAPITokenLength = 25;

bool lookupTokenUsable(const config::Config& cfg) {
  return strings::TrimSpace(config::ResolveBTNAPIToken(cfg)).size() >= kMinAPITokenLength;
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BTN", "https://broadcasthe.net", true, ""});
  if (r.lookupSources)
    r.lookupSources->Register("BTN", {.lookup = trackerdata::kBTNLookup,
                                      .configuredElsewhere = lookupTokenUsable,
                                      .elsewhereCredentials = "BTN api token",
                                      .askedLastForImages = true});
  if (r.torrentSources) r.torrentSources->Register("BTN", {"BTN", "", false, true});
  if (r.dupeSearches) r.dupeSearches->Register("BTN", dupechecking::newBTNHandler);
}

}  // namespace pomex::trackers::impl::btn
