#include "trackers/impl/tl/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::tl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"TL", "https://www.torrentleech.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("TL", {"torrentleech.org"});
  if (r.metadataPolicies) r.metadataPolicies->Register("TL", {true, {{"any", {"tmdb", "imdb"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("TL", dupechecking::newTLHandler);
}

}  // namespace pomex::trackers::impl::tl
