#include "trackers/impl/ff/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/ff/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::ff {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"FF", "https://funfile.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("FF", {"FunFile"});
  if (r.dupeSearches) r.dupeSearches->Register("FF", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::ff
