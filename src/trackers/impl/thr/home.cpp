#include "trackers/impl/thr/home.h"

#include "services/bbcode/finalize.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/thr/adapter.h"
#include "trackers/impl/thr/dupe.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::thr {

namespace {

namespace bb = services::bbcode;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  return {bb::convertNamedSpoilerToNamedHide, bb::convertSpoilerToHide, bb::convertCodeToPre, bb::alignHiddenNFOLeft,
          bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) {
    trackerauth::TrackerSpec spec = trackerauth::CookiesLoginSpec("THR");
    spec.authKind = "credential_login";
    spec.cookies = false;
    r.authSpecs->Register(std::move(spec));
  }
  if (r.accountLogins) r.accountLogins->Register("THR", ResolveSessionForTrackerAuthLogin);
  if (r.sites) r.sites->Register({"THR", "https://www.torrenthr.org", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("THR", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("THR", {"[https://www.torrenthr.org] torrenthr.org"});
  if (r.dupeSearches) r.dupeSearches->Register("THR", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::thr
