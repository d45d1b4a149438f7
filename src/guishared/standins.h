// Stand-ins for the services and package functions whose subsystems are not built yet. Each
// operation answers ErrNotImplemented and nothing else; the wiring replaces a stand-in by the
// real service when its subsystem lands.
#pragma once

#include <memory>

#include "api/services.h"
#include "core/package_functions.h"

namespace pomex::guishared {

std::shared_ptr<api::MetadataService> NewStandInMetadataService();
std::shared_ptr<api::DVDMenuService> NewStandInDVDMenuService();


// The metadata package's local recomputations and the description renderer.
class StandInPackageFunctions {
 public:
  static Status ApplyRequestScopedAudioPolicy(api::PreparedMetadata* meta, api::Logger& logger,
                                              const config::Config& cfg);
  static Status RebuildReleaseName(api::PreparedMetadata* meta, api::Logger& logger);
  static Result<std::string> RenderDescription(std::string_view bbcode);
};

}  // namespace pomex::guishared
