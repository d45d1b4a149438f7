// Pending two-factor challenges are the adapter kit's, so that its logins can open one; tracker
// accounts complete them.
#pragma once

#include "trackers/impl/commonhttp/login_challenges.h"

namespace pomex::trackerauth {

using trackers::impl::commonhttp::Challenge;
using trackers::impl::commonhttp::ChallengeManager;
using trackers::impl::commonhttp::ErrChallengeTrackerMismatch;
using trackers::impl::commonhttp::ErrNoActiveChallenge;
using trackers::impl::commonhttp::ErrStaleChallenge;
using trackers::impl::commonhttp::kChallengeIDBytes;
using trackers::impl::commonhttp::kChallengeTTL;
using trackers::impl::commonhttp::RandomChallengeID;
using trackers::impl::commonhttp::SharedChallenges;

}  // namespace pomex::trackerauth
