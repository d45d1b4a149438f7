/*
 * Gathers the addresses of the process-wide registries into one struct, through which tracker
 * homes write their facts into tables owned by other areas. The struct owns nothing, and homes and
 * readers share the same tables, so a registration made through one copy is visible through every
 * other.
 */
#include "trackers/home_registrars.h"

#include "imagehostpolicy/imagehostpolicy.h"
#include "services/bbcode/dialects.h"
#include "services/bbcode/site_links.h"
#include "torrent/policy.h"
#include "trackers/banned_groups.h"
#include "trackers/catalog.h"
#include "trackers/description_assets_text.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/rules.h"
#include "trackers/rules_metadata.h"
#include "trackers/tracker_torrents.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

#include "config/tracker_client_rules.h"
#include "config/tracker_settings_rules.h"
#include "languageutil/audio_policy.h"

namespace pomex::trackers {

HomeRegistrars ProcessRegistrars() {
  // authSpecs, accountLogins, lookupSources and dupeSearches are not set here and stay null, so a
  // caller that wants them filled must set them itself before passing the struct on.
  HomeRegistrars r;
  r.sites = &impl::commonhttp::Sites();
  r.torrentSources = &TorrentSources();
  r.piecePolicies = &torrent::PiecePolicies();
  r.bbcodeDialects = &services::bbcode::Dialects();
  r.imageHosts = &imagehostpolicy::Policies();
  r.metadataPolicies = &MetadataPolicies();
  r.bannedGroups = &BuiltInBannedGroups();
  r.audioPolicies = &languageutil::AudioPolicies();
  r.clientRules = &config::TrackerClientRuleTable();
  r.settingsRules = &config::TrackerSettingsRuleTable();
  r.siteLinks = &services::bbcode::SiteLinkRewrites();
  r.descriptionTexts = &DescriptionTexts();
  r.ruleTraits = &RuleTraits();
  r.unit3dIDs = &unit3dmeta::IDs();
  r.catalog = &Catalog();
  return r;
}

}  // namespace pomex::trackers
