#include "trackers/impl/mtv/home.h"

#include "imagehostpolicy/imagehostpolicy.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::mtv {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"MTV", "https://www.morethantv.me", true, ""});
  if (r.torrentSources) r.torrentSources->Register("MTV", {"MTV"});
  if (r.imageHosts) r.imageHosts->Register("MTV", {.accepted = {"imgbox", "imgbb"}});
  if (r.metadataPolicies)
    r.metadataPolicies->Register(
        "MTV", {true,
                {{"any", {"tmdb", "imdb"}, ""},
                 {"tv", {"tvdb_title"}, "", "missing required TVDB series title for MTV TV upload"}}});
  if (r.dupeSearches) r.dupeSearches->Register("MTV", dupechecking::newMTVHandler);
}

}  // namespace pomex::trackers::impl::mtv
