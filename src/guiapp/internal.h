// Shared by the method files of the application object.
#pragma once

#include <mutex>
#include <optional>

#include "base/context.h"
#include "base/error.h"

namespace pomex::guiapp {

const Error& errAppNotInitialized();

// Cancels a job's run, if it has one: the function is taken under the job's lock and called
// outside it.
template <class Job>
void cancelJob(Job& job) {
  std::optional<CancelFunc> cancel;
  {
    std::lock_guard lock(job.mu);
    cancel = job.cancel;
  }
  if (cancel) (*cancel)();
}

}  // namespace pomex::guiapp
