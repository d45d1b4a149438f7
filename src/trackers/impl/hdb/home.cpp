#include "trackers/impl/hdb/home.h"

#include "torrent/policy.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/impl/hdb/dupe.h"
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
  if (r.piecePolicies) r.piecePolicies->Register({"HDB", kMaxPieceExp, {}, 0}, kPiecePolicyPrecedence);
  if (r.dupeSearches) r.dupeSearches->Register("HDB", NewDupeSearch);
}

}  // namespace pomex::trackers::impl::hdb
