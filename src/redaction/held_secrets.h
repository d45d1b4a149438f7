// The secret values the program itself holds (settings, cookies, tokens received at a login),
// masked by their value wherever they show in a text that RedactValue cleans: a site that echoes
// the request it got (a debug error page listing the headers) hands them back under no name a
// pattern knows. The holders hand their values over when they load, save or receive them; this
// layer knows none of their types.
#pragma once

#include <cstddef>
#include <functional>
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
// the source. Later values of the list count as newer.
//
// A value is masked in any letter case, as it is written and as a page, a client or a log may
// write it: percent escapes in either letter case, with or without "/" escaped, applied once or
// twice, HTML entities (named or numeric, for any character), JSON and JavaScript escapes, split
// by tags or line wraps (never joined across the blanks of a text: "dark knight 08" is no
// "darkknight08"), and in Base64 at any place of the encoded text (a "user:password" or
// "TRACKER:key" credential without its scheme word). When the bounds are reached, every source
// keeps its newest values, taken in turn; the first time values are left out, the notice says so.
//
// The masking in effect is rebuilt outside the lock the masking calls take: a change never stalls
// a log line.
void HoldSecretValues(std::string_view source, const std::vector<std::string>& values);
void ForgetSecretValues(std::string_view source);

// Every held value (and its written forms) in text becomes "[REDACTED]"; false when none was
// there. RedactValue runs this first.
bool MaskHeldSecrets(std::string& text);

// How many written forms are masked now.
size_t HeldSecretFormCount();

// Where the one notice of values left out at the bounds goes (standard error when none is set).
// The notice names no value.
using HeldSecretsNotice = std::function<void(std::string_view)>;
void SetHeldSecretsNotice(HeldSecretsNotice notice);

}  // namespace pomex::redaction
