#include "trackers/impl/mtv/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/mtv/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::mtv {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"MTV", "https://www.morethantv.me", true, ""});
  if (r.torrentSources) r.torrentSources->Register("MTV", {"MTV"});
  if (r.dupeSearches) {
    r.dupeSearches->Register("MTV", NewDupeSearch);
    r.dupeSearches->RegisterFilterRules("MTV", DupeFilterRules());
  }
}

}  // namespace pomex::trackers::impl::mtv
