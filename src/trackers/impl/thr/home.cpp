#include "trackers/impl/thr/home.h"

#include "imagehostpolicy/imagehostpolicy.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::thr {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"THR", "https://www.torrenthr.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("THR", {"[https://www.torrenthr.org] torrenthr.org"});
  // THR's own host needs the image API key of its settings.
  if (r.imageHosts)
    r.imageHosts->Register("THR",
                           {.accepted = {"thr"}, .owned = {"thr"}, .when = imagehostpolicy::AcceptedWhen::ImageAPIKey});
  if (r.metadataPolicies) r.metadataPolicies->Register("THR", {true, {{"any", {"tmdb", "imdb"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("THR", dupechecking::newTHRHandler);
}

}  // namespace pomex::trackers::impl::thr
