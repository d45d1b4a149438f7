// The one-time two-factor code of a login, from the account's otpauth:// URI: the one operation
// every login that sends a code (the trackers' and the claims lookup's) takes it from.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::trackers::impl::commonhttp {

inline constexpr int64_t kTOTPDefaultPeriodSeconds = 30;
inline constexpr int kTOTPDigits = 6;

// The clock seam of a login's code; nil is the system clock.
using TOTPClock = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point TOTPNow(const TOTPClock& clock);

// Each caller words its own failures; parse and decode wrap their cause (%w).
struct TOTPMessages {
  std::string emptyURI;
  std::string parse;
  std::string missingSecret;
  std::string decode;
  // The counter is checked before the secret is decoded (one site's login does it in that order).
  bool counterBeforeDecode = false;
};

// The six-digit HMAC-SHA1 code of the URI's secret (unpadded Base32) at now, stepped by its
// "period" (30 seconds unless a positive integer is given). Only "secret" and "period" are read.
// Error texts never carry the URI's query or the secret.
Result<std::string> totpFromOTPURI(std::string_view uri, std::chrono::system_clock::time_point now,
                                   const TOTPMessages& messages);

}  // namespace pomex::trackers::impl::commonhttp
