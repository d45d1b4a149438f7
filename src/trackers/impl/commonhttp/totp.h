// The one-time two-factor code of a tracker login, from the account's otpauth:// URI.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::metadata {

// Each caller words its own failures; parse and decode wrap their cause (%w).
struct TOTPMessages {
  std::string emptyURI = "otp_uri not configured";
  std::string parse = "metadata: parse BTN claims otp_uri: %w";
  std::string missingSecret = "otp_uri missing secret";
  std::string decode = "metadata: decode BTN otp secret: %w";
};

// The six-digit HMAC-SHA1 code of the URI's secret at now, stepped by its period (30 seconds
// unless a positive one is given). Only "secret" and "period" are read. Error texts never carry
// the URI or the secret.
Result<std::string> totpFromOTPURI(std::string_view uri, std::chrono::system_clock::time_point now,
                                   const TOTPMessages& messages = {});

}  // namespace pomex::metadata
