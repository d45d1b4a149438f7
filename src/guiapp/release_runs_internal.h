// The runs of each release that its Cancel stops (a dry run, a metadata preview).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"

namespace pomex::guiapp::internal {

class ReleaseRuns {
 public:
  // cancel stops a run of the release at path while the hold returned is kept; the owner of this
  // table outlives every hold.
  std::shared_ptr<void> hold(const std::string& path, CancelFunc cancel) {
    uint64_t id = 0;
    {
      std::lock_guard lock(mu_);
      id = ++next_;
      runs_[path][id] = std::move(cancel);
    }
    return std::shared_ptr<void>(nullptr, [this, path, id](void*) {
      std::lock_guard lock(mu_);
      auto it = runs_.find(path);
      if (it != runs_.end() && it->second.erase(id) > 0 && it->second.empty()) runs_.erase(it);
    });
  }

  // Stops every run of the release held now; how many there were.
  size_t cancelAll(const std::string& path) {
    std::vector<CancelFunc> stop;
    {
      std::lock_guard lock(mu_);
      if (auto it = runs_.find(path); it != runs_.end()) {
        for (const auto& [id, cancel] : it->second) stop.push_back(cancel);
      }
    }
    for (CancelFunc& cancel : stop) cancel();
    return stop.size();
  }

 private:
  std::mutex mu_;
  uint64_t next_ = 0;
  std::map<std::string, std::map<uint64_t, CancelFunc>> runs_;
};

}  // namespace pomex::guiapp::internal
