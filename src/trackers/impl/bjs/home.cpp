#include "trackers/impl/bjs/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bjs {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BJS", "https://bj-share.info", true, ""});
  if (r.torrentSources) r.torrentSources->Register("BJS", {"BJ"});
  if (r.metadataPolicies) r.metadataPolicies->Register("BJS", {true, {{"any", {"tmdb"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("BJS", dupechecking::newBJSHandler);
}

}  // namespace pomex::trackers::impl::bjs
