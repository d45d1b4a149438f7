#include "guiapp/source_facts_follower.h"

#include <algorithm>
#include <utility>

namespace pomex::guiapp::internal {

namespace {

// A few seconds: a change is told about as soon as a page would notice it.
constexpr std::chrono::milliseconds kFollowEvery{3000};
constexpr std::chrono::milliseconds kFollowOpenFor = std::chrono::minutes(30);
constexpr size_t kFollowMost = 8;
// Reading the sources takes at most a fifth of the time: a slow share is read less often.
constexpr int kFollowIdleShare = 4;
// A source no watch keeps, found the same, is read half as often again, down to once in this
// many rounds.
constexpr int kUnwatchedEveryMost = 32;

}  // namespace

SourceFollower::Pace SourceFollower::defaultPace() { return Pace{kFollowEvery, kFollowOpenFor, kFollowMost}; }

SourceFollower::SourceFollower(SourceFacts& facts, Changed changed)
    : SourceFollower(facts, std::move(changed), defaultPace()) {}

SourceFollower::SourceFollower(SourceFacts& facts, Changed changed, Pace pace)
    : facts_(facts), changed_(std::move(changed)), pace_(pace) {
  std::tie(ctx_, cancel_) = WithCancel(Context::Background());
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

SourceFollower::~SourceFollower() {
  thread_.request_stop();
  cancel_();
  if (thread_.joinable()) thread_.join();
}

void SourceFollower::shown(const std::string& path, const std::string& key) {
  {
    std::lock_guard lock(mu_);
    open_[path] = open{key, Clock::now()};
    while (open_.size() > pace_.most) {
      open_.erase(std::ranges::min_element(open_, {}, [](const auto& e) { return e.second.shownAt; }));
    }
  }
  cv_.notify_all();
}

int64_t SourceFollower::rounds() const {
  std::lock_guard lock(mu_);
  return rounds_;
}

std::vector<std::string> SourceFollower::followed() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [path, _] : open_) out.push_back(path);
  return out;
}

void SourceFollower::run(std::stop_token stop) {
  Clock::duration wait = pace_.every;
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (open_.empty()) {
      cv_.wait(lock, stop, [this] { return !open_.empty(); });
      continue;
    }
    cv_.wait_for(lock, stop, wait, [] { return false; });
    if (stop.stop_requested()) break;
    const Clock::time_point began = Clock::now();
    std::vector<std::pair<std::string, std::string>> round;
    ++rounds_;
    for (auto it = open_.begin(); it != open_.end();) {
      open& o = it->second;
      if (began - o.shownAt > pace_.openFor || (o.toldRoundsAgo > 0 && ++o.toldRoundsAgo > pace_.toldReadRounds)) {
        it = open_.erase(it);
        continue;
      }
      if (o.skip > 0) {
        --o.skip;
      } else {
        round.emplace_back(it->first, o.key);
      }
      ++it;
    }
    lock.unlock();
    for (const auto& [path, key] : round) {
      if (stop.stop_requested()) break;
      const SourceFacts::Facts now = facts_.factsOf(ctx_, path);
      const bool tell = now.key != key;
      {
        std::lock_guard relock(mu_);
        auto it = open_.find(path);
        // A page that read it meanwhile was shown what it is.
        if (it == open_.end() || it->second.key != key) continue;
        open& o = it->second;
        // A watched source is followed too: its watches mark it changed, but nothing reads them
        // until the page asks, and the page asks when it is told.
        if (tell) {
          o.key = now.key;
          o.toldRoundsAgo = 1;
        }
        o.every = tell || now.watched ? 1 : std::min(o.every * 2, kUnwatchedEveryMost);
        o.skip = o.every - 1;
      }
      if (tell) changed_(path);
    }
    wait = std::max<Clock::duration>(pace_.every, (Clock::now() - began) * kFollowIdleShare);
    lock.lock();
  }
}

}  // namespace pomex::guiapp::internal
