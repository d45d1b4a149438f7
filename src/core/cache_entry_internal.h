// One cached release of a core; only the core and its tests use it.
#pragma once

#include <string>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/time.h"

namespace pomex::core::internal {

// What a record stored in the cache holds. A store that refreshes a record keeps what it held, so
// no store has to carry it along.
enum class cachedRecordKind {
  inherit,      // what the record stored for the path held; a preview's when there is none
  preview,      // made by the whole metadata road: the analyser's facts and the tracker data
  preparation,  // made by the preparation alone
};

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
