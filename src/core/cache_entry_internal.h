// One cached release of a core; only the core and its tests use it.
#pragma once

#include <string>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/time.h"

namespace pomex::core::internal {

struct dupeCacheEntry {
  api::PreparedMetadata meta;
  api::DupeCheckSummary dupeSummary;
  std::string signature;
  Time updatedAt;
  bool requestRefreshed = false;
  // Made by the preparation alone (no analyser facts, no tracker data): never stands for a preview.
  bool prepareOnly = false;
};

}  // namespace pomex::core::internal
