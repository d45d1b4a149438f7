#include "trackers/impl/spd/home.h"

#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/spd/dupe.h"

namespace pomex::trackers::impl::spd {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"SPD", "https://speedapp.io", true, ""});
  if (r.dupeSearches) r.dupeSearches->Register("SPD", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::spd
