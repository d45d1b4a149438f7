#include "trackers/impl/thr/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/thr/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::thr {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"THR", "https://www.torrenthr.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("THR", {"[https://www.torrenthr.org] torrenthr.org"});
  if (r.dupeSearches) r.dupeSearches->Register("THR", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::thr
