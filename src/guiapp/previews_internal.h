// The previews controller: the metadata preview of a release, the reset of its stored data and
// working files, and the choice of a Blu-ray release candidate; with what it shares with its
// callers: the optional Blu-ray candidate selection of a core, the metadata progress forwarding
// and the clean-up of working files.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/progress.h"
#include "api/request.h"
#include "api/services.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "guiapp/app_internal.h"
#include "guiapp/release_runs_internal.h"

namespace pomex::guiapp::internal {

inline constexpr std::string_view kMetadataProgressEvent = "metadata:progress";
inline constexpr std::string_view kTmpSubdir = "tmp";

// Offered by a core that lets the user pick one of the Blu-ray release candidates.
using api::blurayCandidateSelector;

// The update as the front end receives it: a blank path becomes the call's release path, a
// blank time the current time in UTC to the second.
api::MetadataProgressUpdate normalizeMetadataProgress(api::MetadataProgressUpdate update, std::string_view path);

// The entry directly under root that holds file, or not found.
std::pair<std::string, bool> resolveContentTmpRoot(std::string_view root, std::string_view file);

// Deletes a file (or an empty folder), or with recursive a whole tree, but only strictly
// inside root. Whether the target is gone afterwards.
Result<bool> removeIfWithinRoot(std::string_view root, std::string_view target, bool recursive);

class PreviewsController : public AppController {
 public:
  using AppController::AppController;

  Result<api::MetadataPreview> FetchMetadata(const std::string& path, const std::string& sourceLookupURL,
                                             const api::ExternalIDOverrides& overrides,
                                             const api::ReleaseNameOverrides& nameOverrides,
                                             const std::vector<std::string>& trackers);
  Result<api::MetadataPreview> ResetMetadata(const std::string& path, const std::string& sourceLookupURL,
                                             const api::ExternalIDOverrides& overrides,
                                             const api::ReleaseNameOverrides& nameOverrides,
                                             const std::vector<std::string>& trackers);
  Result<api::MetadataPreview> SelectBlurayCandidate(const std::string& path, const std::string& releaseID);
  // The preview this run made of a release, with the id overrides it was made with, as
  // {"Preview", "ExternalIDOverrides"}; null when the core holds none (a reopened release).
  Result<json::Value> GetCachedMetadataPreview(const std::string& path);
  // Stops the release's metadata previews that are running (a disc being read included): each
  // ends at its next read with kErrMetadataCanceled. Nothing running is no error.
  Status CancelMetadata(const std::string& path);

  void bindMethods(MethodTable& t) override;

 private:
  // The front-end request of one release built from the current settings.
  api::Request browseMetadataRequest(const std::string& path, const std::string& sourceLookupURL,
                                     const api::ExternalIDOverrides& overrides,
                                     const api::ReleaseNameOverrides& nameOverrides,
                                     const std::vector<std::string>& trackers) const;
  struct previewRun {
    Context ctx;
    CancelFunc cancel;
    // While held, CancelMetadata of the release reaches the run.
    std::shared_ptr<void> held;
  };
  // The 30-minute context of a preview call with metadata progress forwarded to the front end.
  previewRun metadataPreviewContext(const std::string& path);
  // The run ended on the user's Cancel (not the program's stop, nor the time limit): its error then.
  Error canceledByUser(const Context& ctx, const Error& err) const;

  ReleaseRuns runs_;
};

// What a canceled metadata preview answers.
const Error& errMetadataCanceled();

}  // namespace pomex::guiapp::internal
