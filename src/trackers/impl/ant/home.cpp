#include "trackers/impl/ant/home.h"

#include "base/strings.h"
#include "config/tracker_client_rules.h"
#include "languageutil/audio_policy.h"
#include "services/bbcode/finalize.h"
#include "torrent/policy.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/description_assets_text.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/ant/dupe.h"
#include "trackers/impl/ant/lookup.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::ant {

namespace {

// Release groups the site bans and publishes no list of.
constexpr std::string_view kBannedGroups[] = {
    "YIFY",     "3LT0N",  "4K4U",     "4yEo",      "AFG",        "AniHLS",      "AnimeRG",    "AniURL",   "AOC",
    "AROMA",    "ASW",    "aXXo",     "BakedFish", "BONE",       "bonkai",      "C4K",        "Cleo",     "CM8",
    "CrEwSaDe", "d3g",    "DDR",      "DE3PM",     "DeadFish",   "DeeJayAhmed", "DNL",        "ELiTE",    "EMBER",
    "eSc",      "ETHD",   "ETRG",     "EVO",       "EZTV",       "FaNGDiNG0",   "FGT",        "fenix",    "FRDS",
    "FROZEN",   "FUM",    "GalaxyRG", "GalaxyTV",  "GERMini",    "Grym",        "GrymLegacy", "HAiKU",    "HD2DVD",
    "HDHub4u",  "HDTime", "Hi10",     "HiQVE",     "iHYTECH",    "ION10",       "iPlanet",    "JIVE",     "Judas",
    "KiNGDOM",  "LAMA",   "Leffe",    "LiGaS",     "LOAD",       "LycanHD",     "MeGusta",    "MezRips",  "mHD",
    "MkvCage",  "MkvHub", "mSD",      "MySiLU",    "NemDiggers", "neoHEVC",     "nHD",        "nickarad", "nikt0",
    "NhaNc3",   "NOIVTC"};

// The API lookup needs only the API key (an announce address is not enough).
bool lookupConfigured(const config::TrackerConfig& tc) { return !strings::TrimSpace(tc.APIKey).empty(); }

namespace bb = services::bbcode;

// Brings a finished description into the site's BBCode dialect.
bb::Dialect descriptionDialect() {
  return {bb::convertToAlign, bb::removeImgResize, bb::removeSup, bb::removeSub, bb::removeList, bb::removeExtraLines};
}

constexpr int64_t kMaxTorrentBytes = 256000;
constexpr unsigned kMaxPieceExp = 27;
// The .torrent size limit decides before the piece rules of the other trackers.
constexpr int kPiecePolicyPrecedence = 1;

}  // namespace

void RegisterHome(const trackers::HomeRegistrars& r) {
  if (r.bannedGroups) r.bannedGroups->Register("ANT", kBannedGroups);
  if (r.sites) r.sites->Register({"ANT", "https://anthelion.me", true, ""});
  if (r.bbcodeDialects) r.bbcodeDialects->Register("ANT", descriptionDialect());
  if (r.lookupSources)
    r.lookupSources->Register("ANT", {.lookup = LookupTorrent, .address = LookupURL, .configured = lookupConfigured});
  if (r.torrentSources) r.torrentSources->Register("ANT", {"ANT"});
  if (r.metadataPolicies) r.metadataPolicies->Register("ANT", {true, {{"movie", {"tmdb"}, ""}}});
  if (r.piecePolicies) r.piecePolicies->Register({"ANT", kMaxPieceExp, {}, kMaxTorrentBytes}, kPiecePolicyPrecedence);
  if (r.dupeSearches) {
    r.dupeSearches->Register("ANT", NewDupeSearch);
    r.dupeSearches->RegisterFilterRules("ANT", DupeFilterRules());
  }
  if (r.audioPolicies) r.audioPolicies->Register("ANT", {.accepted = {"english"}, .refusesBloat = true});
  if (r.descriptionTexts) r.descriptionTexts->Set("ANT", {.stripsOwnSignature = true});
  // Its place in the preferred order of trackers.
  if (r.catalog) r.catalog->Set("ANT", {.priority = 9});
  // Its torrents carry no id in their comment; announcing to the site is enough to match.
  if (r.clientRules) r.clientRules->Register("ANT", {.urlFragments = {"tracker.anthelion.me"}, .announcedID = "1"});
}

}  // namespace pomex::trackers::impl::ant
