#include "trackers/impl/btn/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::btn {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BTN", "https://broadcasthe.net", true, ""});
  if (r.torrentSources) r.torrentSources->Register("BTN", {"BTN", "", false, true});
  if (r.metadataPolicies) r.metadataPolicies->Register("BTN", {true, {{"tv", {"imdb", "tvdb"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("BTN", dupechecking::newBTNHandler);
}

}  // namespace pomex::trackers::impl::btn
