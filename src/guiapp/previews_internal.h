// The previews controller: the metadata preview of a release, the reset of its stored data and
// working files, and the choice of a Blu-ray release candidate.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api/request.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "guiapp/app_internal.h"

namespace pomex::guiapp::internal {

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

 private:
  // The front-end request of one release built from the current settings.
  api::Request browseMetadataRequest(const std::string& path, const std::string& sourceLookupURL,
                                     const api::ExternalIDOverrides& overrides,
                                     const api::ReleaseNameOverrides& nameOverrides,
                                     const std::vector<std::string>& trackers) const;
  // The 30-minute context of a preview call with metadata progress forwarded to the front end.
  std::pair<Context, CancelFunc> metadataPreviewContext(const std::string& path);
};

}  // namespace pomex::guiapp::internal
