// What each tracker accepts of audio in languages other than the title's original and English,
// registered by the tracker's own code when the program starts; the metadata step warns about,
// or refuses, the releases that carry more.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tracker_table.h"

namespace pomex::languageutil {

struct AudioLanguagePolicy {
  // Every language is welcome: such releases are never warned about.
  bool anyLanguage = false;
  // Further languages the tracker takes, as canonical lower-case names ("english").
  std::vector<std::string> accepted = {};
  // An English title carrying further languages next to English is refused, not only warned about.
  bool refusesBloat = false;
};

// The trackers' registered policies; a tracker without one is warned about for every further
// language. Registering a tracker again replaces its policy.
class AudioPolicyRegistry {
 public:
  void Register(std::string_view tracker, AudioLanguagePolicy policy) { rows_.Set(tracker, std::move(policy)); }
  const AudioLanguagePolicy* Find(std::string_view tracker) const { return rows_.Lookup(tracker); }

 private:
  TrackerTable<AudioLanguagePolicy> rows_;
};

// The process-wide table the metadata step reads.
AudioPolicyRegistry& AudioPolicies();

}  // namespace pomex::languageutil
