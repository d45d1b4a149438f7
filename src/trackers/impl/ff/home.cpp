#include "trackers/impl/ff/home.h"

#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/ff/adapter.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::ff {

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) r.authSpecs->Register(trackerauth::CookiesLoginSpec("FF"));
  if (r.accountLogins) r.accountLogins->Register("FF", ResolveSessionForTrackerAuthLogin);
  if (r.sites) r.sites->Register({"FF", "https://funfile.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("FF", {"FunFile"});
  if (r.dupeSearches) r.dupeSearches->Register("FF", dupechecking::newFFHandler);
}

}  // namespace pomex::trackers::impl::ff
