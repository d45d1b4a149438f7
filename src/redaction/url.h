// Secrets of a URL masked by its structure: for messages that name a request's address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomex::redaction {

// Lower-case fragments of query parameter names whose values never appear in messages.
inline constexpr std::string_view kSecretQueryKeyParts[] = {
    "key", "token", "pass", "secret", "auth", "sig", "session", "sid",
};
// Path segments at least this long made only of letters and digits are taken for keys
// (announce passkeys, RSS tokens).
inline constexpr size_t kSecretPathSegmentMinLength = 24;

// The URL with secrets replaced by "[REDACTED]": the user-info password, values of query
// parameters whose names look secret, key-like path segments, and the key of a download segment
// ("/download/<id>.<key>", the id kept). Text that does not parse
// loses everything after the host.
std::string RedactURL(std::string_view url);

// The parts of an address that are secrets of their own, unescaped, for holding by value: the
// password of its user information, the values of query parameters whose names look secret (of
// every parameter in an announce address), and its key-like path segments (the passkey before or
// after "announce", the segments RedactURL hides, and the key of a download segment). Text that does not parse has none.
std::vector<std::string> URLSecretParts(std::string_view url);

}  // namespace pomex::redaction
