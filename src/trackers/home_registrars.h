// The registries a tracker's home folder fills with what is particular to that tracker. The
// tables live in the areas that read them (some below the tracker framework), so the facts
// travel downward only at run time: each tracker's RegisterHome writes into these, and one
// composition function calls every RegisterHome before anything reads the tables.
#pragma once

// BBCode dialects, what the tracker-data step asks of each tracker.
namespace pomex::services::bbcode {
class DialectRegistry;
}
namespace pomex::trackers::trackerdata {
class LookupSourceRegistry;
}
namespace pomex::imagehostpolicy {
class Registry;
}
namespace pomex::torrent {
class PiecePolicyRegistry;
}
namespace pomex::trackerauth {
class SpecRegistry;
class LoginRegistry;
}  // namespace pomex::trackerauth
namespace pomex::trackers::impl::commonhttp {
class SiteRegistry;
}

namespace pomex::trackers::dupechecking {
class SearchRegistry;
}

// Audio languages a tracker accepts; what the torrent-client search and the settings know of it.
namespace pomex::languageutil {
class AudioPolicyRegistry;
}
namespace pomex::config {
class TrackerClientRuleRegistry;
class TrackerSettingsRuleRegistry;
}  // namespace pomex::config
// The sites' own links in fetched descriptions.
namespace pomex::services::bbcode {
class SiteLinkRegistry;
}
// The UNIT3D ids whose base addresses the defaults give.
namespace pomex::trackers::unit3dmeta {
class IDRegistry;
}

namespace pomex::trackers {

class TorrentSourceRegistry;
class MetadataPolicyRegistry;
class CatalogRegistry;
class BannedGroupRegistry;
class DescriptionTextRegistry;
class RuleTraitsRegistry;

// Plain pointers to process-wide registries; a null pointer is a table the caller does not fill.
struct HomeRegistrars {
  // Site addresses, torrent sources and piece policy, image hosts, metadata rules, catalog ids.
  impl::commonhttp::SiteRegistry* sites = nullptr;
  TorrentSourceRegistry* torrentSources = nullptr;
  torrent::PiecePolicyRegistry* piecePolicies = nullptr;
  // Tracker accounts: the auth spec and the account login.
  trackerauth::SpecRegistry* authSpecs = nullptr;
  trackerauth::LoginRegistry* accountLogins = nullptr;
  imagehostpolicy::Registry* imageHosts = nullptr;
  MetadataPolicyRegistry* metadataPolicies = nullptr;
  CatalogRegistry* catalog = nullptr;
  // The tracker's built-in banned release groups.
  BannedGroupRegistry* bannedGroups = nullptr;
  // The description's BBCode dialect; what the tracker-data step asks of the tracker (filled by
  // the composition, whose library sits above the tables' area).
  services::bbcode::DialectRegistry* bbcodeDialects = nullptr;
  trackerdata::LookupSourceRegistry* lookupSources = nullptr;
  // The tracker's duplicate search.
  dupechecking::SearchRegistry* dupeSearches = nullptr;
  // The audio languages the tracker accepts; what the torrent-client search and the settings
  // know of it.
  languageutil::AudioPolicyRegistry* audioPolicies = nullptr;
  config::TrackerClientRuleRegistry* clientRules = nullptr;
  config::TrackerSettingsRuleRegistry* settingsRules = nullptr;
  // The site's own links, cut down and renamed in descriptions fetched from other sites.
  services::bbcode::SiteLinkRegistry* siteLinks = nullptr;
  // The framework's own tables: how fetched descriptions are treated, the tracker's own rules.
  DescriptionTextRegistry* descriptionTexts = nullptr;
  RuleTraitsRegistry* ruleTraits = nullptr;
  // The UNIT3D ids whose base addresses the defaults give.
  unit3dmeta::IDRegistry* unit3dIDs = nullptr;
};

// The process-wide registries the shared tables read: what the composition hands every home,
// and what a tracker's tests register into.
HomeRegistrars ProcessRegistrars();

}  // namespace pomex::trackers
