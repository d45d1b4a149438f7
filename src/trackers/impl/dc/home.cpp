#include "trackers/impl/dc/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/dc/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::dc {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"DC", "https://digitalcore.club", true, ""});
  if (r.torrentSources) r.torrentSources->Register("DC", {"DigitalCore.club"});
  if (r.dupeSearches) r.dupeSearches->Register("DC", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::dc
