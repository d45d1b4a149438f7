#include "trackers/impl/bhd/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/bhd/dupe.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bhd {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BHD", "https://beyond-hd.me", true, ""});
  if (r.torrentSources) r.torrentSources->Register("BHD", {"BHD"});
  if (r.dupeSearches) {
    r.dupeSearches->Register("BHD", NewDupeSearch);
    r.dupeSearches->RegisterFilterRules("BHD", DupeFilterRules());
  }
}

}  // namespace pomex::trackers::impl::bhd
