#include "trackers/impl/ant/home.h"

#include "torrent/policy.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::ant {

namespace {

constexpr int64_t kMaxTorrentBytes = 256000;
constexpr unsigned kMaxPieceExp = 27;
// The .torrent size limit decides before the piece rules of the other trackers.
constexpr int kPiecePolicyPrecedence = 1;

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"ANT", "https://anthelion.me", true, ""});
  if (r.torrentSources) r.torrentSources->Register("ANT", {"ANT"});
  if (r.metadataPolicies) r.metadataPolicies->Register("ANT", {true, {{"movie", {"tmdb"}, ""}}});
  if (r.piecePolicies) r.piecePolicies->Register({"ANT", kMaxPieceExp, {}, kMaxTorrentBytes}, kPiecePolicyPrecedence);
  if (r.dupeSearches) r.dupeSearches->Register("ANT", dupechecking::newANTHandler);
}

}  // namespace pomex::trackers::impl::ant
