// The failures the core shares with the tracker service and the shell.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "api/counted_error.h"
#include "api/results.h"
#include "base/error.h"
#include "base/format.h"

namespace pomex::core {

// Counted failures are shared with the application, which reads the count beside an error.
using api::CountedError;
using api::PartialUploadError;
using api::countOf;
using api::withCount;

}  // namespace pomex::core
