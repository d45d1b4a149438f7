// Stand-ins for the subsystems the core reaches that are not built yet. Each answers the
// "not implemented" sentinel (or does the least the core needs) and is replaced by the real one
// when its subsystem lands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::core {

// Whether the id (normalised) is a tracker of the catalog; tests may install a catalog of their own.
bool isCatalogTracker(std::string_view id);
// nullptr restores the stand-in.
void SetTrackerCatalogForTesting(std::function<bool(std::string_view)> catalog);

// Services without an implementation yet: every operation answers ErrNotImplemented.
std::shared_ptr<api::MetadataService> NewStandInMetadataService();
std::shared_ptr<api::ScreenshotService> NewStandInScreenshotService();
std::shared_ptr<api::DVDMenuService> NewStandInDVDMenuService();
std::shared_ptr<api::ImageHostingService> NewStandInImageHostingService();
std::shared_ptr<api::TrackerService> NewStandInTrackerService(std::shared_ptr<api::ImageHostingService> images);
std::shared_ptr<api::ClientService> NewStandInClientService();
std::shared_ptr<api::DupeService> NewStandInDupeService();

// The metadata package's local recomputations of request-scoped fields; no-ops until it exists.
void ApplyRequestScopedAudioPolicy(api::PreparedMetadata* meta, api::Logger& logger, const config::Config& cfg);
void RebuildReleaseName(api::PreparedMetadata* meta, api::Logger& logger);

// The description renderer: until the BBCode renderer exists, the trimmed text HTML-escaped with
// line breaks kept.
std::string RenderDescriptionHTML(std::string_view bbcode);

// The tracker-auth helpers of the service package.
bool IsManagedCapability(const api::TrackerAuthCapability& capability);
bool IsReadyStatus(const api::TrackerAuthStatus& status);
bool NeedsPTBRLocalizedMetadata(std::string_view tracker);

}  // namespace pomex::core
