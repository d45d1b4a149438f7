#include "trackers/impl/ptp/home.h"

#include <limits>

#include "imagehostpolicy/imagehostpolicy.h"
#include "torrent/policy.h"
#include "trackers/dupechecking/handlers.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::ptp {

namespace {

constexpr unsigned kMaxPieceExp = 24;
// After ANT's .torrent size limit, before HDB's piece cap.
constexpr int kPiecePolicyPrecedence = 2;

// The piece size the site requires, by content size.
std::vector<torrent::pieceSizeRange> pieceSizeChart() {
  return {{60817408, 16},   {127926272, 17},   {223346688, 18},
          {465567744, 19},  {966787072, 20},   {4170186752, 21},
          {7194279936, 22}, {14925430784, 23}, {std::numeric_limits<uint64_t>::max(), 24}};
}

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.sites) r.sites->Register({"PTP", "https://passthepopcorn.me", true, ""});
  if (r.torrentSources) r.torrentSources->Register("PTP", {"PTP"});
  if (r.imageHosts)
    r.imageHosts->Register("PTP", {.accepted = {"pixhost", "imgbb", "onlyimage", "ptscreens", "passtheimage"}});
  // A missing IMDb id only warns.
  if (r.metadataPolicies)
    r.metadataPolicies->Register("PTP", {false,
                                         {{"any",
                                           {"imdb_id_only"},
                                           std::string(api::kRuleFailureWarning),
                                           "missing recommended IMDb ID; PTP upload remains allowed"}}});
  if (r.piecePolicies) r.piecePolicies->Register({"PTP", kMaxPieceExp, pieceSizeChart(), 0}, kPiecePolicyPrecedence);
  if (r.dupeSearches) r.dupeSearches->Register("PTP", dupechecking::newPTPHandler);
}

}  // namespace pomex::trackers::impl::ptp
