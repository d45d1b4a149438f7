#include "trackers/impl/fl/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/fl/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::fl {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"FL", "https://filelist.io", true, ""});
  if (r.torrentSources) r.torrentSources->Register("FL", {"FL"});
  if (r.dupeSearches) r.dupeSearches->Register("FL", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::fl
