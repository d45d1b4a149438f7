/*
 * Registers THR's facts with the registries the caller passes in: sign-in, site address,
 * description dialect, duplicate search, image host and the rest. RegisterHome skips a registry
 * whose pointer is unset, so a caller may supply just some of them. The login and search functions
 * are handed over without being called here.
 */
#include "trackers/impl/thr/home.h"

#include "config/tracker_client_rules.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "services/bbcode/finalize.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/thr/adapter.h"
#include "trackers/impl/thr/dupe.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackers::impl::thr {

namespace {

namespace bb = services::bbcode;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  // For example, [spoiler=T] becomes [hide=T], a bare [spoiler] becomes [hide], [code] becomes
  // [pre], and the text of a hidden NFO block gets [align=left] inside its [pre].
  return {bb::convertNamedSpoilerToNamedHide, bb::convertSpoilerToHide, bb::convertCodeToPre, bb::alignHiddenNFOLeft,
          bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.authSpecs) {
    trackerauth::TrackerSpec spec = trackerauth::CookiesLoginSpec("THR");
    // The spec starts as a cookie login, so both fields must be changed before it is moved into
    // the registry.
    spec.authKind = "credential_login";
    spec.cookies = false;
    r.authSpecs->Register(std::move(spec));
  }
  if (r.accountLogins) r.accountLogins->Register("THR", ResolveSessionForTrackerAuthLogin);
  if (r.sites) r.sites->Register({"THR", "https://www.torrenthr.org", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("THR", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("THR", {"[https://www.torrenthr.org] torrenthr.org"});
  if (r.dupeSearches) r.dupeSearches->Register("THR", NewDupeSearch);
  // THR's own host needs the image API key of its settings.
  if (r.imageHosts)
    r.imageHosts->Register("THR",
                           {.accepted = {"thr"}, .owned = {"thr"}, .when = imagehostpolicy::AcceptedWhen::ImageAPIKey});
  if (r.metadataPolicies) r.metadataPolicies->Register("THR", {true, {{"any", {"tmdb", "imdb"}, ""}}});
  if (r.catalog) r.catalog->Set("THR", {});
  if (r.clientRules) r.clientRules->Register("THR", {.urlFragments = {"torrenthr"}});
}

}  // namespace pomex::trackers::impl::thr
