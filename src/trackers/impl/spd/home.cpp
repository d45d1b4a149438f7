#include "trackers/impl/spd/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"

namespace pomex::trackers::impl::spd {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"SPD", "https://speedapp.io", true, ""});
  if (r.metadataPolicies) r.metadataPolicies->Register("SPD", {true, {{"any", {"tmdb", "imdb"}, ""}}});
  if (r.dupeSearches) r.dupeSearches->Register("SPD", dupechecking::newSPDHandler);
}

}  // namespace pomex::trackers::impl::spd
