#include "metadata/totp.h"

#include <charconv>
#include <cstdint>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/session.h"
#include "web/url.h"

namespace pomex::metadata {
namespace {

// The login kit's decoder is lenient (padding, blanks); an otp_uri secret must be plain
// unpadded Base32, so it is checked here before the code is computed there.
Status checkTOTPSecretAlphabet(std::string_view upper) {
  for (size_t i = 0; i < upper.size(); ++i) {
    char c = upper[i];
    if ((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')) continue;
    return Unexpected(errors::New(Sprintf("illegal base32 data at input byte %d", static_cast<int>(i))));
  }
  return OkStatus();
}

}  // namespace

Result<std::string> totpFromOTPURI(std::string_view uri, std::chrono::system_clock::time_point now,
                                   const TOTPMessages& messages) {
  std::string_view trimmed = strings::TrimSpace(uri);
  if (trimmed.empty()) return Unexpected(errors::New(messages.emptyURI));
  auto parsed = web::ParseURL(trimmed);
  // The parser's own error may quote the URI, and with it the secret: give a fixed cause.
  if (!parsed) return Unexpected(Errorf(messages.parse, errors::New("invalid URI")));
  std::string secret, period;
  bool haveSecret = false, havePeriod = false;
  for (const auto& [key, value] : parsed->Query()) {
    if (key == "secret" && !haveSecret) secret = value, haveSecret = true;
    if (key == "period" && !havePeriod) period = value, havePeriod = true;
  }
  secret = std::string(strings::TrimSpace(secret));
  if (secret.empty()) return Unexpected(errors::New(messages.missingSecret));
  int64_t step = 30;
  std::string_view ptext = strings::TrimSpace(period);
  int64_t p = 0;
  auto [end, ec] = std::from_chars(ptext.data(), ptext.data() + ptext.size(), p);
  if (ec == std::errc() && end == ptext.data() + ptext.size() && p > 0) step = p;
  std::string upper = strings::ToUpper(secret);
  if (auto st = checkTOTPSecretAlphabet(upper); !st) return Unexpected(Errorf(messages.decode, st.error()));
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds < 0) return Unexpected(errors::New("totp counter before unix epoch"));
  auto code = trackers::impl::commonhttp::TOTPCode(
      upper, [now] { return now; }, 6, step);
  if (!code) return Unexpected(Errorf(messages.decode, code.error()));
  return code;
}

}  // namespace pomex::metadata
