// The prefix every core operation puts on the failures of the services it calls.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "api/counted_error.h"
#include "api/results.h"
#include "base/error.h"
#include "base/format.h"

namespace pomex::core {

// "core: %w"; always wraps, also an error that already carries the prefix.
inline Error wrapCoreError(const Error& err) {
  if (!err) return Error();
  return Errorf("core: %w", err);
}

// The value is passed on unchanged, also together with an error.
template <class T>
std::pair<T, Error> wrapCoreResult(T value, const Error& err) {
  return {std::move(value), wrapCoreError(err)};
}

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
