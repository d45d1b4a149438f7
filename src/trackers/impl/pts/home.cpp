#include "trackers/impl/pts/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::pts {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesSpec("PTS"));
  if (r.sites) r.sites->Register({"PTS", "https://www.ptskit.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("PTS", {"[www.ptskit.org] PTSKIT"});
  if (r.dupeSearches) r.dupeSearches->Register("PTS", dupechecking::newPTSHandler);
}

}  // namespace pomex::trackers::impl::pts
