#include "trackers/impl/gpw/home.h"

#include "imagehostpolicy/imagehostpolicy.h"
#include "services/bbcode/finalize.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/gpw/dupe.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::gpw {

namespace {

namespace bb = services::bbcode;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  return {bb::removeSup, bb::removeSub, bb::convertToAlign, bb::removeList, bb::removeExtraLines};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"GPW", "https://greatposterwall.com", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("GPW", descriptionDialect());
  if (r.torrentSources) r.torrentSources->Register("GPW", {"GreatPosterWall"});
  if (r.dupeSearches) r.dupeSearches->Register("GPW", NewDupeSearch);
  if (r.imageHosts)
    r.imageHosts->Register("GPW", {.accepted = {"kshare", "pixhost", "pterclub", "ilikeshots", "imgbox"}});
}

}  // namespace pomex::trackers::impl::gpw
