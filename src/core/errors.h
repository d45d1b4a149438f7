// The failure of a partial tracker upload and the counted failures the core shares with the shell.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "api/counted_error.h"
#include "api/results.h"
#include "base/error.h"
#include "base/format.h"

namespace pomex::core {

// A tracker upload that failed for some trackers: the cause, with the uploads that did succeed.
// The tracker service's Upload answers it so the core can count and seed those uploads.
class PartialUploadError final : public ErrorNode {
 public:
  PartialUploadError(Error cause, api::UploadSummary summary) : Cause(std::move(cause)), Summary(std::move(summary)) {}
  std::string Message() const override { return Cause.Message(); }
  std::vector<Error> Unwrap() const override { return {Cause}; }

  Error Cause;
  api::UploadSummary Summary;
};

// Counted failures are shared with the application, which reads the count beside an error.
using api::CountedError;
using api::countOf;
using api::withCount;

}  // namespace pomex::core
