// The service's state and the seams its tests use.
#pragma once

#include "config/config.h"
#include "imagehosting/service.h"
#include "imagehosting/uploaders.h"

namespace pomex::imagehosting {

struct Service::State {
  config::Config cfg;
  std::shared_ptr<api::Logger> logger;
  std::shared_ptr<api::MetadataRepository> repo;
  uploaderRegistry uploaders;
};

// The service over the given uploaders (tests: hosts at loopback addresses, or scripted ones).
std::shared_ptr<Service> newServiceWithUploaders(std::shared_ptr<api::Logger> logger,
                                                 std::shared_ptr<api::MetadataRepository> repo,
                                                 const config::Config& cfg, uploaderRegistry uploaders);

bool isAllowedImageExt(std::string_view path);
std::string resolveGalleryName(const api::PreparedMetadata& meta);

}  // namespace pomex::imagehosting
