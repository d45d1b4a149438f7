#include "trackers/impl/hdb/home.h"

#include "imagehostpolicy/imagehostpolicy.h"
#include "torrent/policy.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::hdb {

namespace {

constexpr unsigned kMaxPieceExp = 24;
// The piece cap applies only when neither ANT's nor PTP's rules do.
constexpr int kPiecePolicyPrecedence = 3;

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"HDB", "https://hdbits.org", true, ""});
  if (r.torrentSources) r.torrentSources->Register("HDB", {"HDBits"});
  // Screenshots go to HDB's own host, and only when re-hosting is on.
  if (r.imageHosts)
    r.imageHosts->Register("HDB",
                           {.accepted = {"hdb"}, .owned = {"hdb"}, .when = imagehostpolicy::AcceptedWhen::ImageRehost});
  if (r.metadataPolicies)
    r.metadataPolicies->Register(
        "HDB", {true, {{"movie", {"imdb_id_only"}, ""}, {"tv", {"imdb_id_only", "tvdb_id_only"}, ""}}});
  if (r.piecePolicies) r.piecePolicies->Register({"HDB", kMaxPieceExp, {}, 0}, kPiecePolicyPrecedence);
  if (r.dupeSearches) r.dupeSearches->Register("HDB", dupechecking::newHDBHandler);
}

}  // namespace pomex::trackers::impl::hdb
