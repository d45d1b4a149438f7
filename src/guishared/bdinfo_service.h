// The Blu-ray report service as metadata preparation holds it: its three operations.
#pragma once

#include <memory>

#include "api/logger.h"
#include "metadata/service.h"

namespace pomex::guishared {

std::shared_ptr<metadata::BDInfoService> NewBDInfoService(std::shared_ptr<api::Logger> logger);

}  // namespace pomex::guishared
