#include "trackers/impl/rtf/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/rtf/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::rtf {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"RTF", "https://retroflix.club", true, ""});
  if (r.torrentSources) r.torrentSources->Register("RTF", {"sunshine"});
  if (r.dupeSearches) {
    r.dupeSearches->Register("RTF", NewDupeSearch);
    r.dupeSearches->RegisterFilterRules("RTF", DupeFilterRules());
  }
}

}  // namespace pomex::trackers::impl::rtf
