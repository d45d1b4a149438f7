/*
 * Hands BTN's facts and functions to the program's shared registries, all under the key BTN.
 * Nothing is looked up or logged in here: functions such as LookupTorrent and NewDupeSearch are
 * passed on for later use. Two kinds of credentials run through the entries: an API key for
 * resolving torrents, and cookies or a login for uploading. The registries are independent of each
 * other, so the order of the registrations does not matter within this code.
 */
#include "trackers/impl/btn/home.h"

#include "base/strings.h"
#include "config/tracker_client_rules.h"
#include "config/tracker_defaults.h"
#include "config/tracker_settings_rules.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/impl/btn/dupe.h"
#include "trackers/impl/btn/lookup.h"
#include "trackers/impl/btn/session.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/spec_registry.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::trackers::impl::btn {

namespace {

// Release groups the site bans and publishes no list of.
constexpr std::string_view kBannedGroups[] = {"[Oj]",
                                              "URANiME",
                                              "UTR",
                                              "VipapkStudios",
                                              "ViSION",
                                              "WAF",
                                              "Wardevil",
                                              "x0r",
                                              "xRed",
                                              "XS",
                                              "YakuboEncodes",
                                              "YTS",
                                              "YuiSubs",
                                              "ZKBL",
                                              "ZmN",
                                              "ZMNT",
                                              "Erai-raws",
                                              "Golumpa",
                                              "HorribleRips",
                                              "KEKMASTERS",
                                              "MiniFreeza",
                                              "Musafirboy",
                                              "HETeam",
                                              "HEVCBay",
                                              "ETTV",
                                              "MZABI",
                                              "TeeWee",
                                              "iVy",
                                              "L0SERNIGHT",
                                              "PiRaTeS",
                                              "Dusictv",
                                              "KIRA",
                                              "AkihitoSubsWeeklies",
                                              "SMAHAWUG",
                                              "NoGroup",
                                              "BiTOR",
                                              "DepraveD",
                                              "SPDVD",
                                              "TEKNO3D",
                                              "3LT0N",
                                              "4K4U",
                                              "4yEo",
                                              "AFG",
                                              "AniHLS",
                                              "AnimeRG",
                                              "AniURL"};

// Applies the same trimming and the same minimum length as LookupTorrent, so a token of 24
// characters is refused in both places and one of 25 passes both. If the two tests drifted apart,
// the source could count as configured while its lookup returned nothing.
bool lookupTokenUsable(const config::Config& cfg) {
  return strings::TrimSpace(config::ResolveTrackerAPIToken(cfg, "BTN")).size() >= kMinLookupTokenChars;
}

}  // namespace

// Each registry is tested for null before use, so a caller may supply just some of them and the
// rest are skipped silently. A new entry needs the same test.
void RegisterHome(const trackers::HomeRegistrars& r) {
  // The list has static storage, so it stays valid for the whole run even if the registry only
  // refers to it.
  if (r.bannedGroups) r.bannedGroups->Register("BTN", kBannedGroups);
  if (r.authSpecs) {
    // Starts from the shared spec for sites with an API key, cookies and a login, then replaces
    // the parts that differ for BTN.
    trackerauth::TrackerSpec spec = trackerauth::APIKeyCookiesLoginSpec("BTN");
    spec.notes = {"API key is required for torrent resolution; cookies/login cover upload auth."};
    spec.apiKeyOnlyMessage =
        "API key covers torrent resolution; imported cookies or login credentials required for upload auth";
    // The token may also come from the metadata settings, and no session stands in for it.
    spec.apiKeyFromSettings = [](const config::Config& cfg) { return config::ResolveTrackerAPIToken(cfg, "BTN"); };
    // Together with the text above, this covers the two halves of the setup: one speaks of a key
    // without upload credentials, the other of a key that is absent.
    spec.missingAPIKeyMessage =
        "API key is required for torrent resolution; imported cookies or login credentials cover upload auth";
    // The spec is moved away here, so every change to it has to come before this line.
    r.authSpecs->Register(std::move(spec));
  }
  // The wrapper passes its arguments on unchanged and returns the outcome of
  // ResolveSessionForTrackerAuthLogin as it is, errors included.
  if (r.accountLogins)
    r.accountLogins->Register("BTN", [](const Context& ctx, const config::TrackerConfig& tc, const std::string& db,
                                        const api::TrackerAuthLoginRequest& req) {
      return ResolveSessionForTrackerAuthLogin(ctx, tc, db, req);
    });
  // These values are matched by position, so a new field in the middle of the target type would
  // shift them.
  if (r.sites) r.sites->Register({"BTN", "https://broadcasthe.net", true, ""});
  // LookupURL is registered beside LookupTorrent because the lookup does not choose its own
  // address; it posts to the one in its request. The token test is passed as a function and so
  // runs against the configuration given at the time of the call.
  if (r.lookupSources)
    r.lookupSources->Register("BTN", {.lookup = LookupTorrent,
                                      .address = LookupURL,
                                      .configuredElsewhere = lookupTokenUsable,
                                      .elsewhereCredentials = "BTN api token",
                                      .askedLastForImages = true});
  if (r.torrentSources) r.torrentSources->Register("BTN", {"BTN", "", false, true});
  if (r.dupeSearches) r.dupeSearches->Register("BTN", NewDupeSearch);
  // Only the tv category has an entry. Its two ids are the same two that LookupTorrent can return,
  // and the same two sources that supply season and episode for the upload form.
  if (r.metadataPolicies) r.metadataPolicies->Register("BTN", {true, {{"tv", {"imdb", "tvdb"}, ""}}});
  // The pattern's single group captures the digits after the equals sign, so id=4521 yields 4521.
  // The named fields must stay in the order in which their type declares them, as the language
  // requires.
  if (r.clientRules)
    r.clientRules->Register("BTN", {.matchedByTorrentID = true,
                                    .urlFragments = {"https://broadcasthe.net", "https://landof.tv",
                                                     "https://backup.landof.tv", "landof.tv/"},
                                    .commentID = config::ClientCommentID{"https://broadcasthe.net", R"(id=(\d+))"}});
  // Older settings kept the key in the metadata section; the site address carries the user's key.
  if (r.settingsRules)
    r.settingsRules->Register("BTN", {.metadataAPIKey = &config::MetadataConfig::BTNAPI, .urlIsSecret = true});
  // Its place in the preferred order of trackers.
  if (r.catalog) r.catalog->Set("BTN", {.priority = 6});
}

}  // namespace pomex::trackers::impl::btn
