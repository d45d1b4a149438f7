// The secret values the program itself holds (settings, cookies, tokens received at a login),
// masked by their value wherever they show in a text that RedactValue cleans: a site that echoes
// the request it got (a debug error page listing the headers) hands them back under no name a
// pattern knows. The holders hand their values over when they load, save or receive them; this
// layer knows none of their types.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::redaction {

// Shorter values are too likely to be an ordinary word or number ("1", "true", "dark") to be
// masked wherever they stand; the patterns still mask them under a secret name.
inline constexpr size_t kMinHeldSecretBytes = 8;
// Longer values are no credential (a browser keeps no cookie past 4096 bytes) and are not held.
inline constexpr size_t kMaxHeldSecretBytes = 4096;
// Bounds on what all holders together may hold, counting every written form of each value.
inline constexpr size_t kMaxHeldSecretForms = 8192;
inline constexpr size_t kMaxHeldSecretFormBytes = size_t{2} << 20;

// Makes values the whole set held for source (a holder's own name, such as "settings" or
// "cookies BLU"), replacing what it held before; values are trimmed, and those shorter than
// kMinHeldSecretBytes or longer than kMaxHeldSecretBytes are left out. An empty list forgets
// the source. Besides its text, each value is masked as a URL query or path escapes it, as a
// JSON string and as HTML write it. When the bounds are reached, the sources held longest keep
// their values.
void HoldSecretValues(std::string_view source, const std::vector<std::string>& values);
void ForgetSecretValues(std::string_view source);

// Every held value (and its written forms) in text becomes "[REDACTED]"; false when none was
// there. RedactValue runs this first.
bool MaskHeldSecrets(std::string& text);

// How many written forms are masked now.
size_t HeldSecretFormCount();

}  // namespace pomex::redaction
