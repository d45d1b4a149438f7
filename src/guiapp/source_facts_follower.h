// The sources of releases open in a page, read again every few seconds so that a change is told at
// once: the page would read done over changed files until it next asked. A watched source costs a
// look at what its watches saw; one no watch keeps (a network share, a FUSE mount, a file with
// another name outside the release, a walk past its bounds) is walked again, less often while it
// stays the same. A page that shows a release reads it when told of a change: a release told of
// and not read again is shown by no page, and is no longer followed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "guiapp/source_facts.h"

namespace pomex::guiapp::internal {

inline constexpr int kToldReadRounds = 3;

class SourceFollower {
 public:
  using Clock = std::chrono::steady_clock;
  using Changed = std::function<void(const std::string& path)>;
  struct Pace {
    // Between two reads of the sources followed (longer when a read takes long).
    std::chrono::milliseconds every;
    // A release no page has read for this long is taken as closed.
    std::chrono::milliseconds openFor;
    // Releases followed at most; the one read longest ago goes first.
    size_t most;
    // Rounds a page has to read a release it was told of before it counts as shown by none.
    int toldReadRounds = kToldReadRounds;
  };
  static Pace defaultPace();

  SourceFollower(SourceFacts& facts, Changed changed);
  SourceFollower(SourceFacts& facts, Changed changed, Pace pace);
  ~SourceFollower();
  SourceFollower(const SourceFollower&) = delete;
  SourceFollower& operator=(const SourceFollower&) = delete;

  // A page was answered for the release at path with the source's key: followed while that page
  // may be open and the source stays out of the watches' reach.
  void shown(const std::string& path, const std::string& key);
  // The releases followed now, by path.
  std::vector<std::string> followed() const;
  // Rounds gone by (a test's measure of the follower's pace, in place of time).
  int64_t rounds() const;

 private:
  struct open {
    std::string key;  // the key a page was last shown or told of
    Clock::time_point shownAt;
    // Rounds since a change was told with no page reading the release since; none when 0.
    int toldRoundsAgo = 0;
    // A source no watch keeps is read every so many rounds, more seldom while it stays the same.
    int every = 1;
    int skip = 0;
  };
  void run(std::stop_token stop);

  SourceFacts& facts_;
  const Changed changed_;
  const Pace pace_;
  Context ctx_;
  CancelFunc cancel_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::map<std::string, open> open_;
  int64_t rounds_ = 0;
  std::jthread thread_;
};

}  // namespace pomex::guiapp::internal
