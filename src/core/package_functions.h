// The functions of other packages that the core's operations call: the tracker catalog, the
// tracker-account tests, the local recomputation of request-scoped fields, the description
// renderer and the Blu-ray playlist discovery. The composition root supplies them with the
// services (ServiceFactory::Functions), so the core links none of those packages.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/results.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::core {

// One image host the release's images go to, in a usage scope, with the trackers it serves.
struct ImageUploadTarget {
  std::string Host;
  std::string UsageScope;  // "global" or "tracker:<ID>"
  std::vector<std::string> Trackers;
};

class PackageFunctions {
 public:
  virtual ~PackageFunctions();

  // Tracker catalog: whether the trimmed, upper-cased id is a tracker the program knows.
  virtual bool IsCatalogTracker(std::string_view id) const = 0;
  // Tracker catalog: whether uploads to the tracker need the Brazilian-Portuguese provider texts.
  virtual bool NeedsPTBRLocalizedMetadata(std::string_view tracker) const = 0;

  // Tracker accounts: whether the program manages the tracker's sign-in.
  virtual bool IsManagedCapability(const api::TrackerAuthCapability& capability) const = 0;
  // Tracker accounts: whether a stored sign-in can be used as it is.
  virtual bool IsReadyStatus(const api::TrackerAuthStatus& status) const = 0;

  // Metadata: re-applies the audio-language prefix, the "audio" block reasons and the
  // audio-bloat policy for the record's trackers, in place.
  virtual Status ApplyRequestScopedAudioPolicy(api::PreparedMetadata* meta, api::Logger& logger,
                                               const config::Config& cfg) const = 0;
  // Metadata: the rule failures of the trackers given whose rules this record never ran, found
  // on a copy of it as a refresh finds them without asking a site (the audio policy and each
  // tracker's rules; a claim needs its site). Keyed by upper-case id; a tracker the catalog lacks,
  // or one the record's rules ran for, is left out. Nothing is stored.
  virtual std::map<std::string, std::vector<api::RuleFailure>> RuleFailuresOfTrackersNotChecked(
      const Context& ctx, const std::vector<std::string>& trackers, const api::PreparedMetadata& meta,
      api::Logger& logger, const config::Config& cfg) const = 0;
  // Metadata: rebuilds the record's release names from it and its overrides, in place.
  virtual Status RebuildReleaseName(api::PreparedMetadata* meta, api::Logger& logger) const = 0;

  // Descriptions: the BBCode text trimmed and rendered to sanitised HTML; blank gives "".
  virtual Result<std::string> RenderDescription(std::string_view bbcode) const = 0;

  // ---- what the previews call ----
  // Metadata: the notice about mixed release-group tags in a season pack, and whether there is one.
  virtual std::pair<std::string, bool> SeasonPackMixedGroupTagNotice(const api::PreparedMetadata& meta) const = 0;
  // Trackers: the name the tracker's upload gives the release, by the tracker's own naming; ""
  // when the tracker has none of its own and uploads under the release name.
  virtual std::string TrackerUploadName(std::string_view tracker, const api::PreparedMetadata& meta,
                                        const config::Config& cfg) const {
    (void)tracker, (void)meta, (void)cfg;
    return "";
  }
  // Trackers: the description-override group of one tracker ("" for a blank id).
  virtual std::string DescriptionOverrideGroupForTracker(std::string_view tracker) const = 0;
  // Trackers: the record pointing at the tracker's personalised copy of the release torrent, or
  // unchanged when the tracker has neither a source tag nor an announce address.
  virtual Result<api::PreparedMetadata> PrepareDryRunInjectionTorrent(std::string_view dbPath,
                                                                      std::string_view tracker,
                                                                      api::PreparedMetadata meta,
                                                                      const config::TrackerConfig& tc) const = 0;

  // File system: the playlists of a Blu-ray disc folder that read, best score first, with the
  // damaged ones named.
  virtual Result<api::PlaylistListing> DiscoverPlaylists(const Context& ctx, const std::string& path) const = 0;

  // ---- image uploads ----
  // Image-host policy: the targets that give each tracker images on a host it accepts,
  // preferring host and never using one of excluded; with no tracker, a "global" target for a
  // configured shared host.
  virtual Result<std::vector<ImageUploadTarget>> NeededImageUploadTargetsForMetadataExcluding(
      const std::vector<std::string>& trackers, std::string_view host, const std::vector<std::string>& excluded,
      const config::Config& cfg, const api::PreparedMetadata& meta) const = 0;
  // Image-host policy: the tracker that owns the host, or "".
  virtual std::string TrackerForOwnedImageHost(std::string_view host) const = 0;
  // Image hosting: the links a failed upload had already made and stored, carried in its error.
  virtual std::vector<api::UploadedImageLink> UploadedLinksOf(const Error& err) const = 0;
};

}  // namespace pomex::core
