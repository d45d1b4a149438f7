// The prefix every core operation puts on the failures of the services it calls.
#pragma once

#include <utility>

#include "base/error.h"
#include "base/format.h"
#include "core/errors.h"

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

}  // namespace pomex::core
