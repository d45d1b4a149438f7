#include "trackers/impl/commonhttp/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>

#include "base/format.h"
#include "base/strings.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

// Standard Base32 without padding: "=", blanks and anything outside the alphabet are refused
// where they stand; a trailing partial group gives only its whole bytes.
Result<std::string> decodeUnpaddedBase32(std::string_view upper) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < upper.size(); ++i) {
    const char c = upper[i];
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= '2' && c <= '7') v = c - '2' + 26;
    if (v < 0) return Unexpected(errors::New(Sprintf("illegal base32 data at input byte %d", static_cast<int64_t>(i))));
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

// RFC 4226's dynamic truncation of HMAC-SHA1 over the big-endian counter.
Result<std::string> hotp(const std::string& key, uint64_t counter) {
  unsigned char msg[8];
  for (int i = 7; i >= 0; --i) {
    msg[i] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  // An empty key is a valid HMAC key; OpenSSL wants a pointer for it all the same.
  static const char kNoKey = 0;
  const char* k = key.empty() ? &kNoKey : key.data();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha1(), k, static_cast<int>(key.size()), msg, sizeof msg, mac, &len) || len < 20)
    return Unexpected(errors::New("totp: hmac failed"));
  const int offset = mac[len - 1] & 0x0f;
  const uint32_t bin = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) |
                       (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                       (static_cast<uint32_t>(mac[offset + 2]) << 8) | static_cast<uint32_t>(mac[offset + 3]);
  return Sprintf("%06d", static_cast<int64_t>(bin % 1000000u));
}

}  // namespace

std::chrono::system_clock::time_point TOTPNow(const TOTPClock& clock) {
  return clock ? clock() : std::chrono::system_clock::now();
}

Result<std::string> totpFromOTPURI(std::string_view uri, std::chrono::system_clock::time_point now,
                                   const TOTPMessages& messages) {
  std::string_view trimmed = strings::TrimSpace(uri);
  if (trimmed.empty()) return Unexpected(errors::New(messages.emptyURI));
  // The parser quotes at most a piece of the host or path, never the query that holds the secret.
  auto parsed = web::ParseURL(trimmed);
  if (!parsed) return Unexpected(Errorf(messages.parse, parsed.error()));
  std::string secret, period;
  bool haveSecret = false, havePeriod = false;
  for (const auto& [key, value] : parsed->Query()) {
    if (key == "secret" && !haveSecret) secret = value, haveSecret = true;
    if (key == "period" && !havePeriod) period = value, havePeriod = true;
  }
  secret = std::string(strings::TrimSpace(secret));
  if (secret.empty()) return Unexpected(errors::New(messages.missingSecret));
  int64_t step = kTOTPDefaultPeriodSeconds;
  std::string_view ptext = strings::TrimSpace(period);
  int64_t p = 0;
  auto [end, ec] = std::from_chars(ptext.data(), ptext.data() + ptext.size(), p);
  if (ec == std::errc() && end == ptext.data() + ptext.size() && p > 0) step = p;
  const int64_t seconds = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  const Error beforeEpoch = errors::New("totp counter before unix epoch");
  if (messages.counterBeforeDecode && seconds < 0) return Unexpected(beforeEpoch);
  auto key = decodeUnpaddedBase32(strings::ToUpper(secret));
  if (!key) return Unexpected(Errorf(messages.decode, key.error()));
  if (seconds < 0) return Unexpected(beforeEpoch);
  return hotp(*key, static_cast<uint64_t>(seconds / step));
}

}  // namespace pomex::trackers::impl::commonhttp
