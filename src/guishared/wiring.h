// The composition root: the real services, the other packages' functions and the stand-ins
// that every core of the program is built with. An issue that builds a service wires it here
// and deletes its stand-in.
#pragma once

#include <memory>

#include "api/logger.h"
#include "api/services.h"
#include "config/config.h"
#include "core/core.h"
#include "core/package_functions.h"
#include "core/service_factory.h"
#include "db/repository.h"
#include "trackers/trackerauth/service.h"

namespace pomex::guishared {

// Builds whatever a core is not given, and opens its database when it is given none.
std::shared_ptr<core::ServiceFactory> NewServiceFactory();

// The functions of the tracker catalog, tracker accounts, metadata, descriptions and the file
// system that the core calls.
std::shared_ptr<const core::PackageFunctions> NewPackageFunctions();

// A tracker-account service over the settings, with the default tracker account backend.
std::shared_ptr<trackerauth::Service> NewTrackerAuthService(const config::Config& cfg,
                                                            std::shared_ptr<api::Logger> logger);

// The DVD menu capability without a core: it concerns the FFmpeg on PATH, not the settings, so
// it can be told while the settings are incomplete. Capture needs a core.
std::shared_ptr<api::DVDMenuCapabilityProvider> NewDVDMenuCapabilityProvider(std::shared_ptr<api::Logger> logger);

// The options of every core the application builds over its shared repository: the settings,
// the logger, a silent path validator, the repository and the real wiring.
core::CoreOptions NewCoreOptions(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                 std::shared_ptr<db::SQLiteRepository> repo, bool skipCookieMigration);

}  // namespace pomex::guishared
