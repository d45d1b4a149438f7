// What the tracker-data step knows of each tracker it can ask, beyond the common rules: its
// lookup and the address it asks, the settings the lookup needs, how long it rests between
// lookups, whether it is asked last, and how the descriptions fetched from it are cleaned.
// Each tracker's home registers its row; a tracker without one follows the common rules.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/tracker_table.h"
#include "config/config.h"
#include "trackers/trackerdata/client.h"

namespace pomex::trackers::trackerdata {

// One lookup's question, as Client::Lookup was asked it, and the address to ask.
struct LookupRequest {
  std::string_view url;
  std::string_view torrentID;
  const api::PreparedMetadata* meta = nullptr;
  std::string_view fileName;
  bool onlyID = false;
  bool keepImages = false;
};
using LookupFunc = pomex::Result<LookupResult> (*)(const Client::Impl& c, const Context& ctx, const LookupRequest& q);

struct LookupSource {
  // The site's lookup (built on lookup_kit.h); null: the tracker gives the empty result.
  LookupFunc lookup = nullptr;
  // The address the lookup asks, from the site's address or the endpoint table.
  std::function<std::string(const config::Config&)> address = nullptr;
  // Whether the tracker's settings hold what its lookup needs; null: an API key or an announce URL.
  std::function<bool(const config::TrackerConfig&)> configured = nullptr;
  // For a tracker whose lookup credentials live outside its tracker settings: whether they are
  // usable (asked instead of configured), and what the log calls them when they are not.
  std::function<bool(const config::Config&)> configuredElsewhere = nullptr;
  std::string elsewhereCredentials = {};
  // The rest between two lookups; nullopt: the common one.
  std::optional<std::chrono::seconds> cooldown = std::nullopt;
  // Asked after every other tracker when images are kept (its answers carry no images).
  bool askedLastForImages = false;
  // A UNIT3D site whose duplicate search also reads its pending torrents.
  bool searchesPending = false;
};

class LookupSourceRegistry {
 public:
  void Register(std::string_view tracker, LookupSource source) { rows_.Set(tracker, std::move(source)); }
  // The tracker's row (id compared normalised); nullopt for a tracker without one.
  std::optional<LookupSource> For(std::string_view tracker) const { return rows_.Find(tracker); }
  // The trackers whose credentials live outside their settings and are usable in cfg, by id.
  std::vector<std::string> ConfiguredElsewhere(const config::Config& cfg) const;

  // How descriptions fetched from the tracker are cleaned: (description, the release's disc type).
  void RegisterCleaner(std::string_view tracker, DescriptionCleaner clean) { cleaners_.Set(tracker, std::move(clean)); }
  // The UNIT3D family's cleaners: (description, the tracker's base URL).
  void RegisterUnit3DCleaners(DescriptionCleaner body, DescriptionCleaner images);
  // given, each cleaner it leaves unset taken from the registered ones.
  DescriptionCleaners WithRegisteredCleaners(DescriptionCleaners given) const;

 private:
  TrackerTable<LookupSource> rows_;
  TrackerTable<DescriptionCleaner> cleaners_;
  mutable std::shared_mutex unit3dMu_;
  DescriptionCleaner unit3dBody_, unit3dImages_;
};

// A description service's report (its text, images and notes) as the lookups keep it.
template <class Report>
CleanedDescription CleanedFrom(const Report& r) {
  CleanedDescription out{r.Description, {}, {}};
  for (const auto& i : r.Images) out.Images.push_back({i.ImgURL, i.RawURL, i.WebURL, i.Host});
  for (const auto& n : r.Notes) out.Notes.push_back({n.Kind, n.Message});
  return out;
}

// The process-wide table the tracker-data step reads.
LookupSourceRegistry& LookupSources();

// path on the tracker's site: its `url` setting where the site allows one, else the address its
// home registered.
std::string SiteLookupURL(const config::Config& cfg, std::string_view tracker, std::string_view path);

}  // namespace pomex::trackers::trackerdata
