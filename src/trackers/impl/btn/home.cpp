#include "trackers/impl/btn/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/btn/dupe.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::btn {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"BTN", "https://broadcasthe.net", true, ""});
  if (r.torrentSources) r.torrentSources->Register("BTN", {"BTN", "", false, true});
  if (r.dupeSearches) r.dupeSearches->Register("BTN", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::btn
