#include "trackers/impl/pts/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/pts/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::pts {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"PTS", "https://www.ptskit.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("PTS", {"[www.ptskit.org] PTSKIT"});
  if (r.dupeSearches) r.dupeSearches->Register("PTS", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::pts
