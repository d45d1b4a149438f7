// How many pictures the image uploads made under a context sent to each host. A caller that must
// say what it uploaded (a dry run that re-hosts, a description resolution) puts a tally into the
// context; the image hosting service counts each picture a host took, and nothing it found
// already uploaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.h"

namespace pomex::api {

class ImageUploadTally {
 public:
  void Sent(std::string_view host, int64_t n) {
    std::lock_guard lock(mu_);
    told_ = true;
    if (n > 0) sent_[std::string(host)] += n;
  }
  // Whether any service counted on it (one that does not count leaves it untold).
  bool Told() const {
    std::lock_guard lock(mu_);
    return told_;
  }
  // Host key → pictures sent, hosts that took none left out.
  std::map<std::string, int64_t> ByHost() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  int64_t Total() const {
    std::lock_guard lock(mu_);
    int64_t n = 0;
    for (const auto& [host, count] : sent_) n += count;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, int64_t> sent_;
  bool told_ = false;
};

inline const ContextKey<std::shared_ptr<ImageUploadTally>> kImageUploadTallyKey;

// Counts n pictures sent to host on the tally ctx carries, if it carries one.
inline void CountImagesSent(const Context& ctx, std::string_view host, int64_t n) {
  if (const auto* tally = ctx.Value(kImageUploadTallyKey); tally != nullptr && *tally) (*tally)->Sent(host, n);
}

// ctx with a tally of its own, which is also returned.
inline std::pair<Context, std::shared_ptr<ImageUploadTally>> WithImageUploadTally(const Context& ctx) {
  auto tally = std::make_shared<ImageUploadTally>();
  return {WithValue(ctx, kImageUploadTallyKey, tally), tally};
}

}  // namespace pomex::api
