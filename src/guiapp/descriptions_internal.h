// The descriptions controller: duplicate checks inside the call, preparation previews, tracker
// dry runs on a core of their own, the description builder and the Blu-ray playlist choice.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/request.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "guiapp/app_internal.h"
#include "guiapp/release_runs_internal.h"

namespace pomex::guiapp::internal {

// A dry run that the user's Cancel ended, in the words its step shows; compared by identity.
extern const Error ErrDryRunCanceled;

class DescriptionsController : public AppController {
 public:
  using AppController::AppController;

  Result<api::DupeCheckSummary> CheckDupes(const std::string& path, const api::ExternalIDOverrides& overrides,
                                           const api::ReleaseNameOverrides& nameOverrides,
                                           const std::vector<std::string>& trackers);
  Result<api::PreparationPreview> FetchPreparation(const std::string& path, const api::ExternalIDOverrides& overrides,
                                                   const api::ReleaseNameOverrides& nameOverrides,
                                                   const std::vector<std::string>& trackers,
                                                   const std::vector<std::string>& ignoreDupesFor);
  Result<api::TrackerDryRunPreview> FetchTrackerDryRun(
      const std::string& path, const api::ExternalIDOverrides& overrides,
      const api::ReleaseNameOverrides& nameOverrides, const std::vector<std::string>& trackers,
      const std::vector<std::string>& ignoreDupesFor,
      const std::map<std::string, std::map<std::string, std::string>>& questionnaireAnswers,
      const std::vector<api::DescriptionBuilderGroup>& descriptionGroups, bool debug, bool noSeed,
      const std::string& runLogLevel);
  // Stops the dry runs of the release that are running: each ends at its next step (a torrent
  // being hashed is finished first) with a cancellation error. Nothing running is no error.
  Status CancelTrackerDryRun(const std::string& path);
  Result<api::DescriptionBuilderPreview> FetchDescriptionBuilder(const std::string& path,
                                                                 const api::ExternalIDOverrides& overrides,
                                                                 const api::ReleaseNameOverrides& nameOverrides,
                                                                 const std::vector<std::string>& trackers,
                                                                 const std::vector<std::string>& ignoreDupesFor);
  // The descriptions the last build made for the release with these ids, names and trackers, as
  // its saved edits left them; builds nothing, and is no step's call. No groups when none is kept.
  Result<api::DescriptionBuilderPreview> ReadDescriptionBuilder(const std::string& path,
                                                                const api::ExternalIDOverrides& overrides,
                                                                const api::ReleaseNameOverrides& nameOverrides,
                                                                const std::vector<std::string>& trackers,
                                                                const std::vector<std::string>& ignoreDupesFor);
  Result<std::string> RenderDescription(const std::string& raw);
  Result<api::DescriptionBuilderGroup> SaveDescriptionOverride(const std::string& path, const std::string& groupKey,
                                                               const std::string& raw,
                                                               const std::vector<std::string>& trackers,
                                                               const api::ExternalIDOverrides& overrides,
                                                               const api::ReleaseNameOverrides& nameOverrides);
  Result<api::PlaylistListing> DiscoverPlaylists(const std::string& path);
  Status SavePlaylistSelection(const std::string& path, const std::vector<std::string>& playlists, bool useAll);
  Result<api::PlaylistSelection> LoadPlaylistSelection(const std::string& path);
  void bindMethods(MethodTable& t) override;

 private:
  // The descriptions the last upload sent the trackers given, as the Description step's stored
  // result keeps them; nullopt when that result is no upload's.
  std::optional<api::DescriptionBuilderPreview> sentDescriptions(const std::string& path,
                                                                 const std::vector<std::string>& trackers);
  // The running dry runs by release path.
  ReleaseRuns dryRuns_;
  // The last build of each release (by trimmed path), under the inputs it was made from.
  struct keptBuild {
    std::string inputs;
    api::DescriptionBuilderPreview preview;
  };
  std::mutex builtMu_;
  std::map<std::string, keptBuild> built_;
};

}  // namespace pomex::guiapp::internal
