#include "trackers/impl/ar/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::ar {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"AR", "https://alpharatio.cc", true, ""});
  if (r.torrentSources) r.torrentSources->Register("AR", {"AlphaRatio"});
  if (r.metadataPolicies)
    r.metadataPolicies->Register(
        "AR", {true, {{"movie", {"tmdb", "imdb"}, ""}, {"tv", {"tmdb", "imdb", "tvdb"}, ""}, {"any", {"poster"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("AR", dupechecking::newARHandler);
}

}  // namespace pomex::trackers::impl::ar
