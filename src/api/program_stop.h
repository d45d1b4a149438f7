// Whether a cancel came from the program stopping rather than from the user. The owner of a
// background operation puts a stop flag into the operation's context and raises it before it
// cancels at shut-down, so that what the cancel leaves behind (a stored upload, a job's rows) can
// say that the program stopped while the work was under way: nobody cancelled it.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "base/context.h"

namespace pomex::api {

class ProgramStop {
 public:
  ProgramStop() = default;
  // A flag that also reads raised once outer is raised or the program's own context (the one a
  // shell cancels as it stops, before it tells anyone) is done.
  ProgramStop(std::shared_ptr<const ProgramStop> outer, Context program)
      : outer_(std::move(outer)), program_(std::move(program)), watches_(true) {}

  void Raise() { raised_.store(true); }
  bool Raised() const {
    if (raised_.load()) return true;
    if (outer_ && outer_->Raised()) return true;
    return watches_ && program_.Done();
  }

 private:
  std::atomic<bool> raised_{false};
  std::shared_ptr<const ProgramStop> outer_;
  Context program_;
  bool watches_ = false;
};

inline const ContextKey<std::shared_ptr<const ProgramStop>> kProgramStopKey;

// ctx carrying the flag; ctx itself without one.
inline Context WithProgramStop(const Context& ctx, std::shared_ptr<const ProgramStop> stop) {
  if (!stop) return ctx;
  return WithValue(ctx, kProgramStopKey, std::move(stop));
}

// ctx is done, and the flag it carries was raised: the program's stop ended it.
inline bool StoppedByProgram(const Context& ctx) {
  if (!ctx.Done()) return false;
  const std::shared_ptr<const ProgramStop>* stop = ctx.Value(kProgramStopKey);
  return stop && *stop && (*stop)->Raised();
}

}  // namespace pomex::api
