// An error that says how much of an operation was done before it failed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/results.h"
#include "base/error.h"

namespace pomex::api {

// A failure of an operation that had already done part of its work: the failure, unchanged in
// its text, with how many items were done before it (uploads made, releases deleted). Those stay
// done, and callers read the number beside the error.
class CountedError final : public ErrorNode {
 public:
  CountedError(Error cause, int64_t count) : Cause(std::move(cause)), Count(count) {}
  std::string Message() const override { return Cause.Message(); }
  std::vector<Error> Unwrap() const override { return {Cause}; }

  Error Cause;
  int64_t Count = 0;
};

// The count an error carries; 0 when it carries none.
inline int64_t countOf(const Error& err) {
  const auto* counted = errors::As<CountedError>(err);
  return counted ? counted->Count : 0;
}

// err with the count attached (replacing a count it carried); err itself when the count is 0, so
// a failure before any work keeps its identity.
inline Error withCount(const Error& err, int64_t count) {
  Error cause = err;
  if (const auto* counted = dynamic_cast<const CountedError*>(err.node())) cause = counted->Cause;
  if (!cause || count == 0) return cause;
  return errors::Make<CountedError>(cause, count);
}

// A tracker upload that failed for some trackers: the cause, with the uploads that did succeed.
// The tracker service's Upload answers it so the core can count and seed those uploads.
class PartialUploadError final : public ErrorNode {
 public:
  PartialUploadError(Error cause, UploadSummary summary) : Cause(std::move(cause)), Summary(std::move(summary)) {}
  std::string Message() const override { return Cause.Message(); }
  std::vector<Error> Unwrap() const override { return {Cause}; }

  Error Cause;
  UploadSummary Summary;
};

}  // namespace pomex::api
