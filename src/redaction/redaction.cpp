#include "redaction/redaction.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/strings.h"
#include "redaction/held_secrets.h"
#include "redaction/json_mask.h"
#include "redaction/text_view.h"

namespace pomex::redaction {

namespace {

// Keys longer than this are not taken for credential names by the quoted-member pass; the bound
// keeps that pass linear on text full of quotes.
constexpr size_t kMaxQuotedKeyBytes = 256;
// Hexadecimal runs at least this long are hashes or keys.
constexpr size_t kMinHexRun = 32;
// Each pattern's DFA cache; generous so that megabyte bodies never fall back to the slow NFA.
constexpr int64_t kPatternMaxMem = 32 << 20;

// Built on first use, so that code running during static initialisation can redact too.
const KeySet& BuiltInKeys() {
  static const KeySet keys = {"token", "passkey",   "password",      "auth",         "cookie",
                              "csrf",  "email",     "username",      "user",         "key",
                              "info_hash", "anticsrftoken", "torrent_pass", "popcron"};
  return keys;
}

// Secret names, canonical. A key is secret when its last words read as one of them: "api_key",
// "X-Auth-Token", "sonarr_api_key_2" and "qbit_pass" are, "keywords", "monkey", "author" and
// "user_agent" are not. Besides the built-in words: the settings' secret fields ("tmdb_api",
// "announce_url", "otp_uri", "login_answer", ...) and the sites' own secret parameters.
const std::vector<std::string>& SecretNames() {
  static const std::vector<std::string> names = {
      // the built-in words
      "token", "passkey", "password", "auth", "cookie", "csrf", "email", "username", "user", "key", "infohash",
      "anticsrftoken", "torrentpass", "popcron",
      // key and credential spellings
      "apikey", "apitoken", "authkey", "rsskey", "secret", "passwd", "pass", "cookies", "session", "sessionid",
      "userid", "uid", "apiuser", "authorization", "keys", "apikeys", "announcekey", "sid", "phpsessid", "keyseed",
      "salt",
      // one-time and second-factor codes
      "otp", "totp", "2fa", "mfa", "tfa", "2facode", "otpcode", "totpcode", "mfacode", "tfacode", "twofactorcode",
      // the settings' secret fields
      "api", "announceurl", "otpuri", "loginanswer", "loginquestion", "filebrowser", "proxyurl", "rapiid"};
  return names;
}

// Words that make any key holding them secret, wherever they stand ("password_confirm",
// "cookie_header", "otp_secret_uri", "token_id").
constexpr std::string_view kSecretWords[] = {"password", "passwords",  "passkey",    "passkeys", "secret",
                                             "secrets",  "token",      "tokens",     "cookie",   "cookies",
                                             "csrf",     "credential", "credentials"};

// The words of a key: split at "_", "-", " ", ".", and where camel case turns ("apiKey",
// "PTPAPIKey"), lower-cased; trailing numbers ("sonarr_api_key_2") dropped.
std::vector<std::string> KeyWords(std::string_view key) {
  key = strings::TrimSpace(key);
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(std::exchange(word, {}));
  };
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c == '_' || c == '-' || c == ' ' || c == '.') {
      flush();
      continue;
    }
    if (upper(c) && i > 0 && (lower(key[i - 1]) || (upper(key[i - 1]) && i + 1 < key.size() && lower(key[i + 1]))))
      flush();
    word += upper(c) ? static_cast<char>(c + 32) : c;
  }
  flush();
  while (!words.empty() &&
         std::all_of(words.back().begin(), words.back().end(), [](char c) { return c >= '0' && c <= '9'; }))
    words.pop_back();
  return words;
}

// Whether some run of last words, joined, is one of names (each canonical).
bool EndsInName(const std::vector<std::string>& words, const std::vector<std::string>& names) {
  std::string tail;
  for (size_t i = words.size(); i-- > 0;) {
    tail.insert(0, words[i]);
    if (std::find(names.begin(), names.end(), tail) != names.end()) return true;
  }
  return false;
}

constexpr std::array<char, 256> MakeLowerTable() {
  std::array<char, 256> t{};
  for (int i = 0; i < 256; ++i) {
    t[static_cast<size_t>(i)] = static_cast<char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  }
  return t;
}
constexpr std::array<char, 256> kLower = MakeLowerTable();

bool IsASCIIAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The bytes the block finder stops at.
constexpr std::array<bool, 256> kStructural = internal::ByteSet("\"'{}[]");
// Every pattern and both JSON passes need one of these bytes, a long hexadecimal run, or the
// word of a credential scheme.
constexpr std::array<bool, 256> kTrigger = internal::ByteSet("{[\"/@=:<&");

// Whether text at i reads word, ignoring ASCII case (word in lower case).
bool WordAt(std::string_view text, size_t i, std::string_view word) {
  if (text.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (kLower[static_cast<unsigned char>(text[i + k])] != word[k]) return false;
  return true;
}

// Whether nothing in text could be masked by the patterns: no trigger byte, no escaped ":" or
// "=", no long hexadecimal run and no "bearer" or "basic".
bool NothingToMask(std::string_view text) {
  size_t hex_run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kTrigger[c]) return false;
    if ((c == 'b' || c == 'B') && (WordAt(text, i, "bearer") || WordAt(text, i, "basic"))) return false;
    // A separator a query percent-encodes.
    if (c == '%' && (WordAt(text, i, "%3a") || WordAt(text, i, "%3d"))) return false;
    hex_run = IsHexDigit(c) ? hex_run + 1 : 0;
    if (hex_run >= kMinHexRun) return false;
  }
  return true;
}

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The words the pattern gates look for, in lower case.
constexpr std::string_view kNeedles[] = {
    "token", "csrf",   "key",   "auth",       "cookie",    "pass",           "secret",   "otp",
    "2fa",   "tfa",    "mfa",   "user",       "login",     "bearer",         "basic",    "[redacted]",
    "//",    "\\/\\/", "/announce", "/api/torrents/", "/proxy/", "download",
};
constexpr size_t kNeedleCount = std::size(kNeedles);
static_assert(kNeedleCount <= 32);

constexpr uint32_t NeedleBit(std::string_view needle) {
  for (size_t i = 0; i < kNeedleCount; ++i)
    if (kNeedles[i] == needle) return uint32_t{1} << i;
  return 0;
}

// For each byte, the needles whose byte at the given place it is in either letter case.
constexpr std::array<uint32_t, 256> MakeNeedleTable(size_t at) {
  std::array<uint32_t, 256> t{};
  for (size_t i = 0; i < kNeedleCount; ++i) {
    const auto c = static_cast<unsigned char>(kNeedles[i][at]);
    t[c] |= uint32_t{1} << i;
    if (c >= 'a' && c <= 'z') t[c - 32] |= uint32_t{1} << i;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kNeedleStarts = MakeNeedleTable(0);
constexpr std::array<uint32_t, 256> kNeedleSeconds = MakeNeedleTable(1);

// The pairs of bytes (lower case) that begin a needle, one bit each.
constexpr std::array<uint64_t, 1024> MakeNeedlePairs() {
  std::array<uint64_t, 1024> t{};
  for (const std::string_view needle : kNeedles) {
    const unsigned pair = static_cast<unsigned>(static_cast<unsigned char>(needle[0])) << 8 |
                          static_cast<unsigned char>(needle[1]);
    t[pair >> 6] |= uint64_t{1} << (pair & 63);
  }
  return t;
}
constexpr std::array<uint64_t, 1024> kNeedlePairs = MakeNeedlePairs();

// What single bytes tell the gates.
constexpr uint8_t kHexFlag = 1, kAtFlag = 2, kEqFlag = 4, kColonFlag = 8, kQuoteFlag = 16, kQueryFlag = 32;
constexpr std::array<uint8_t, 256> MakeByteFlags() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t f = 0;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) f |= kHexFlag;
    if (c == '@') f |= kAtFlag;
    if (c == '=') f |= kEqFlag;
    if (c == ':') f |= kColonFlag;
    if (c == '"') f |= kQuoteFlag;
    if (c == '?' || c == '&') f |= kQueryFlag;
    t[static_cast<size_t>(c)] = f;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kByteFlags = MakeByteFlags();

// What one pass over a text learns, so that patterns that cannot match are skipped without
// running their expression: most log lines hold none of the trigger words. The pass keeps no copy
// of the text.
struct TextScan {
  uint32_t found = 0;  // bits of kNeedles
  bool has_at = false;
  bool has_eq = false;
  bool has_colon = false;
  bool has_quote = false;
  bool has_query = false;
  bool has_long_hex = false;
  // Set once a pattern has written "[REDACTED]", which the cookie and bearer patterns look for.
  bool wrote_redacted = false;

  void Compute(std::string_view text) {
    found = 0;
    uint8_t seen = 0;
    bool long_hex = false;
    size_t hex_run = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      const uint8_t flags = kByteFlags[c];
      seen |= flags;
      hex_run = (flags & kHexFlag) != 0 ? hex_run + 1 : 0;
      long_hex |= hex_run >= kMinHexRun;
      if (i + 1 == n) break;
      // Few pairs of bytes begin a needle: a table of them keeps the loop free of branches that
      // the text decides.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      const unsigned pair = static_cast<unsigned>(static_cast<unsigned char>(kLower[c])) << 8 |
                            static_cast<unsigned char>(kLower[next]);
      if (((kNeedlePairs[pair >> 6] >> (pair & 63)) & 1) == 0) [[likely]]
        continue;
      for (uint32_t starts = kNeedleStarts[c] & kNeedleSeconds[next] & ~found; starts != 0; starts &= starts - 1) {
        const int bit = __builtin_ctz(starts);
        if (WordAt(text, i, kNeedles[bit])) found |= uint32_t{1} << bit;
      }
    }
    has_at = (seen & kAtFlag) != 0;
    has_eq = (seen & kEqFlag) != 0;
    has_colon = (seen & kColonFlag) != 0;
    has_quote = (seen & kQuoteFlag) != 0;
    has_query = (seen & kQueryFlag) != 0;
    has_long_hex = long_hex;
  }
  bool Has(std::string_view needle) const { return (found & NeedleBit(needle)) != 0; }
  bool HasRedacted() const { return wrote_redacted || Has("[redacted]"); }
  bool HasSchemeWord() const { return Has("bearer") || Has("basic"); }
  bool HasSecretWord() const {
    return Has("token") || Has("csrf") || Has("key") || Has("auth") || Has("cookie") || Has("pass") || Has("secret") ||
           Has("otp") || Has("2fa") || Has("tfa") || Has("mfa") || Has("user") || Has("login");
  }
};

// Writes the replacement of a match (match; the text after it, after; the text before it, before)
// and returns how many bytes from the match's start it stands for, which may run past the match:
// a plain value is read by code, so that the expression never scans a value that markup cuts
// short and no text is scanned twice.
using Replacer = size_t (*)(std::string& out, std::string_view match, std::string_view after,
                            std::string_view before);
using Gate = bool (*)(const TextScan& scan);

struct Pattern {
  const char* source;
  Gate gate;
  Replacer replace;
};

size_t Whole(std::string& out, std::string_view m) {
  out += m;
  return m.size();
}

// A masked value between the prefix of the match that stays and its suffix that stays.
size_t MaskBetween(std::string& out, std::string_view m, size_t keep_front, size_t keep_back) {
  out += m.substr(0, keep_front);
  out += kRedacted;
  out += m.substr(m.size() - keep_back);
  return m.size();
}

// The match's last byte, when it is one of ends (the byte after a path segment).
size_t EndingByte(std::string_view m, std::string_view ends) {
  return !m.empty() && ends.find(m.back()) != std::string_view::npos ? 1 : 0;
}

// A quoted value after a key word keeps its quotes.
size_t ReplaceQuotedKeyValue(std::string& out, std::string_view m, std::string_view, std::string_view) {
  const size_t q = m.find_first_of("\"'");
  if (q == std::string_view::npos || m.size() - q < 2) return Whole(out, m);
  return MaskBetween(out, m, q + 1, 1);
}

// Words shorter than this may be prose; tokens are at least this long or mix letter cases and
// digits.
constexpr size_t kMinTokenBytes = 16;

// Whether value reads as a word of prose rather than a token: letters in one case ("unknown",
// "AR", "Login"), optionally after a number ("2FA"), shorter than a token, and perhaps ended by
// the ":" of a following clause ("tracker auth: AR: auth required").
bool LooksLikeWord(std::string_view value) {
  if (!value.empty() && value.back() == ':') value.remove_suffix(1);
  if (value.empty() || value.size() >= kMinTokenBytes) return false;
  size_t i = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
  const std::string_view letters = value.substr(i);
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  if (letters.empty() || !std::all_of(letters.begin(), letters.end(), [&](char c) { return upper(c) || lower(c); }))
    return false;
  const std::string_view rest = letters.substr(1);
  return std::all_of(rest.begin(), rest.end(), lower) || std::all_of(letters.begin(), letters.end(), upper);
}

// Whether the text before a key ends with the word "tracker" and blanks.
bool AfterTrackerWord(std::string_view written) {
  // Only the tail can hold the word: a long text is not copied for it.
  constexpr size_t kTail = 24;
  const bool cut = written.size() > kTail;
  const std::string_view before = cut ? written.substr(written.size() - kTail) : written;
  size_t end = before.size();
  while (end > 0 && (before[end - 1] == ' ' || before[end - 1] == '\t')) --end;
  if (end == before.size()) return false;
  constexpr std::string_view kWord = "tracker";
  if (end < kWord.size() || !strings::EqualFold(before.substr(end - kWord.size(), kWord.size()), kWord))
    return false;
  const size_t start = end - kWord.size();
  if (start == 0) return !cut;
  const char c = before[start - 1];
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
}

bool IsRegexSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The bytes that end a plain value of themselves.
constexpr std::array<bool, 256> kPlainValueEnd = internal::ByteSet("\"' \t\n\f\r,;)]}");

// How long the plain value at the start of after is: up to a quote, a blank, ",", ";", ")", "]" or
// "}", and before that at markup, at a bar, at a JSON escape of a line end, quote or markup, and
// at an entity that stands for one of those or for a blank. A page runs "X</p><p>token: Y" and
// "a|token: B" together. Each byte is read once, and the search for the next key word goes on
// where the value ends.
size_t PlainValueLength(std::string_view after) {
  for (size_t i = 0; i < after.size(); ++i) {
    const char c = after[i];
    if (kPlainValueEnd[static_cast<unsigned char>(c)]) return i;
    if (c == '<' || c == '>' || c == '|') return i;
    if (c == '\\' && i + 1 < after.size()) {
      const char e = after[i + 1];
      if (e == 'n' || e == 'r' || e == 't' || e == '"') return i;
      if ((e == 'u' || e == 'U') && i + 6 <= after.size() && after.substr(i + 2, 2) == "00") {
        const std::string hex = strings::ToLower(after.substr(i + 4, 2));
        if (hex == "3c" || hex == "3e" || hex == "7c" || hex == "22" || hex == "27" || hex == "0a" || hex == "0d" ||
            hex == "09" || hex == "a0")
          return i;
      }
    }
    if (c != '&') continue;
    char32_t cp = 0;
    size_t len = 0;
    bool entity = internal::DecodeEntityAt(after, i, cp, len);
    // An entity that ends the value may lack its ";" (the value class stops before one).
    constexpr size_t kLongestEntity = 12;
    if (!entity) {
      size_t end = i + 1;
      while (end < after.size() && end - i <= kLongestEntity && !kPlainValueEnd[static_cast<unsigned char>(after[end])])
        ++end;
      if (end - i <= kLongestEntity && (end == after.size() || after[end] != ';')) {
        const std::string closed = std::string(after.substr(i, end - i)) + ';';
        entity = internal::DecodeEntityAt(closed, 0, cp, len) && len == closed.size();
      }
    }
    if (entity && (cp == '<' || cp == '>' || cp == '|' || cp == '"' || cp == '\'' || cp == ' ' || cp == '\t' ||
                   cp == '\n' || cp == '\r' || cp == 0xA0))
      return i;
  }
  return after.size();
}

// Whether a key-value match is the bare "auth:" (no other secret word before it, no scheme word
// and no quote after it).
bool IsBareAuthColon(std::string_view m) {
  if (m.size() < 5 || !strings::EqualFold(m.substr(0, 4), "auth")) return false;
  size_t colons = 0;
  for (const char c : m.substr(4)) {
    if (c == ':') {
      ++colons;
    } else if (!IsRegexSpace(c)) {
      return false;
    }
  }
  return colons == 1;
}

// How much of the value after a plain key-value match to mask (0: none), and how far from the
// match's start the match and its value reach. before is the text before the match.
struct PlainValue {
  size_t masked = 0;
  size_t consumed = 0;
};

PlainValue ReadPlainValue(std::string_view m, std::string_view after, std::string_view before) {
  const size_t len = PlainValueLength(after);
  const std::string_view value = after.substr(0, len);
  const PlainValue stays{0, m.size() + len};
  if (value.empty()) return stays;
  // The value class stops before "]", so a value masked earlier shows as "[REDACTED".
  if (strings::EqualFold(value, "[REDACTED") || strings::EqualFold(value, kRedacted)) return stays;
  // "tracker auth:" opens every message of the tracker accounts ("tracker auth: unknown tracker
  // NOPE"). There a word after the colon is prose and left as written; a token, a value given as
  // "auth=", or any value after an "auth:" of another text is masked.
  if (IsBareAuthColon(m) && AfterTrackerWord(before) && LooksLikeWord(value)) return stays;
  return {len, m.size() + len};
}

size_t ReplacePlainKeyValue(std::string& out, std::string_view m, std::string_view after, std::string_view before) {
  const PlainValue v = ReadPlainValue(m, after, before);
  out += m;
  if (v.masked == 0) {
    out += after.substr(0, v.consumed - m.size());
  } else {
    out += kRedacted;
  }
  return v.consumed;
}

// A scheme credential that reads as a word of prose ("basic settings", "Bearer token") stays.
size_t ReplaceSchemeCredential(std::string& out, std::string_view m, std::string_view, std::string_view) {
  size_t k = strings::EqualFold(m.substr(0, 6), "bearer") ? 6 : 5;
  while (k < m.size() && IsRegexSpace(m[k])) ++k;
  if (LooksLikeWord(m.substr(k))) return Whole(out, m);
  return MaskBetween(out, m, k, 0);
}

// The secret words the key-value patterns know, as one alternation without capture groups.
#define POMEX_SECRET_KEY_WORDS                                                                                   \
  "anti[_-]?csrf[_-]?token|api[_-]?key|api[_-]?token|authorization|auth|auth[_-]?key|cookie|csrf|passkey|"   \
  "password|rss[_-]?key|secret|token|torrent[_-]?pass|otp|totp|2fa|(?:2fa|tfa|otp|totp|mfa)[_-]?code|"       \
  "(?:qbit[_-]?)?user[_-]?name|qbit[_-]?user|login[_-]?(?:question|answer)"

// Applied in this order, each to the result of the one before. Every pattern is matched for its
// whole span alone, which the expression engine finds in time linear in the text: no pattern asks
// for its groups, and each replacement reads the parts it keeps from the span itself.
const Pattern kPatterns[] = {
    // A passkey path segment before /announce.
    {R"((?i)/[A-Za-z0-9]{10,}/announce(?:\.php)?)", [](const TextScan& s) { return s.Has("/announce"); },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       out += "/[REDACTED]";
       out += m.substr(m.rfind('/'));
       return m.size();
     }},
    // A passkey path segment after /announce/.
    {R"((?i)/announce(?:\.php)?/[A-Za-z0-9]{10,}(?:$|[/?#]))", [](const TextScan& s) { return s.Has("/announce"); },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       return MaskBetween(out, m, m.find('/', 1) + 1, EndingByte(m, "/?#"));
     }},
    {R"((?i)/api/torrents/[A-Za-z0-9]{10,}(?:$|[/?#"]))", [](const TextScan& s) { return s.Has("/api/torrents/"); },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       return MaskBetween(out, m, std::string_view("/api/torrents/").size(), EndingByte(m, "/?#\""));
     }},
    // The key of a download address "/download/<id>.<key>", whatever its length, inside an
    // address with a scheme and a host; slashes may be written escaped, as JSON and queries write
    // them. A local path ("/media/download/2001.Film.mkv") is no address.
    {R"((?i)\b[a-z][a-z0-9+.-]*(?::|%3A)(?://|\\/\\/|%2F%2F)[^\s"'<>]*?(?:/|\\/|%2F)download(?:/|\\/|%2F)[0-9]+\.[A-Za-z0-9]+)",
     [](const TextScan& s) { return s.Has("download"); },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       return MaskBetween(out, m, m.rfind('.') + 1, 0);
     }},
    // The same key in a site's own relative link, as a reply gives it: a whole text, a quoted
    // value or an attribute that starts at "/". A file name goes on after its last dot.
    {R"((?i)(?:^|["'=(])(?:/|\\/)(?:[^\s"'<>/\\]+(?:/|\\/))*?download(?:/|\\/)[0-9]+\.[A-Za-z0-9]+(?:$|[^.A-Za-z0-9]))",
     [](const TextScan& s) { return s.Has("download"); },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       const size_t ending = IsASCIIAlnum(m.back()) ? 0 : 1;
       return MaskBetween(out, m, m.substr(0, m.size() - ending).rfind('.') + 1, ending);
     }},
    {R"((?i)/proxy/[^/\s?#"]+)", [](const TextScan& s) { return s.Has("/proxy/"); },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       return MaskBetween(out, m, std::string_view("/proxy/").size(), 0);
     }},
    // User information in an address. It runs to the last "@" of the authority, so a password
    // holding "@" is masked whole; JSON-escaped slashes ("https:\/\/") count as slashes.
    {R"((?i)(?:\b[a-z][a-z0-9+.-]*:(?://|\\/\\/)|//|\\/\\/)[^/\s]+@)",
     [](const TextScan& s) { return s.has_at && (s.Has("//") || s.Has("\\/\\/")); },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       // The scheme's part ends at the first pair of slashes, written plain or escaped.
       const size_t plain = m.find("//"), escaped = m.find("\\/\\/");
       const size_t keep = std::min(plain == std::string_view::npos ? m.size() : plain + 2,
                                    escaped == std::string_view::npos ? m.size() : escaped + 4);
       return MaskBetween(out, m, keep, 1);
     }},
    // A query value. It ends at "&", and also at a double quote or a line end, which never occur
    // raw inside a query: the value is masked whole without eating the JSON or lines after it.
    {R"((?i)[?&](?:anti[_-]?csrf[_-]?token|api[_-]?key|api[_-]?token|auth|auth[_-]?key|csrf|info[_-]?hash|key|passkey|password|rss[_-]?key|secret|token|torrent[_-]?pass|otp|totp|2fa|(?:2fa|tfa|otp|totp|mfa)[_-]?code|uid|user|user[_-]?id|userid)=[^&"\r\n]+)",
     [](const TextScan& s) { return s.has_eq && s.has_query; },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       return MaskBetween(out, m, m.find('=') + 1, 0);
     }},
    {R"((?i)\b(?:)" POMEX_SECRET_KEY_WORDS R"()\b\s*[:=]\s*(?:"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'))",
     [](const TextScan& s) { return (s.has_colon || s.has_eq) && s.HasSecretWord(); }, &ReplaceQuotedKeyValue},
    // A secret word, or a chain of them ("auth: api_key: X"), with its separator, a scheme word
    // and an opening quote: the value after the last word is read by ReplacePlainKeyValue. A value
    // whose closing quote never came is masked to its end.
    {R"((?i)\b(?:(?:)" POMEX_SECRET_KEY_WORDS R"()\b\s*[:=]\s*)*(?:)" POMEX_SECRET_KEY_WORDS
     R"()\b\s*[:=]\s*(?:(?:bearer|basic)\s+)?["']?)",
     [](const TextScan& s) { return (s.has_colon || s.has_eq) && s.HasSecretWord(); }, &ReplacePlainKeyValue},
    // A credential of the bearer or basic scheme wherever it stands: a page that lists the
    // request's headers in a table shows "Authorization Bearer X" once its tags are gone.
    {R"((?i)\b(?:bearer|basic)\s+[A-Za-z0-9._~+/-]+=*)", [](const TextScan& s) { return s.HasSchemeWord(); },
     &ReplaceSchemeCredential},
    {R"((?i)\bcookie\b\s*[:=]\s*\[REDACTED\](?:[;]\s*[^,\r\n]+)+)",
     [](const TextScan& s) { return s.HasRedacted() && s.Has("cookie"); },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       out += m.substr(0, m.find(']') + 1);
       return m.size();
     }},
    {R"((?i)\bauthorization\b\s*[:=]\s*bearer\s+\[REDACTED\](?:,\s*[^,\s]+)+)",
     [](const TextScan& s) { return s.HasRedacted() && s.Has("bearer"); },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       out += m.substr(0, m.find(']') + 1);
       return m.size();
     }},
    {R"(\b[a-fA-F0-9]{32,}\b)", [](const TextScan& s) { return s.has_long_hex; },
     [](std::string& out, std::string_view m, std::string_view, std::string_view) {
       out += kRedacted;
       return m.size();
     }},
};
#undef POMEX_SECRET_KEY_WORDS
constexpr size_t kPatternCount = std::size(kPatterns);

struct Compiled {
  std::array<std::unique_ptr<re2::RE2>, kPatternCount> re;
};

// Byte-wise (Latin-1) matching: every pattern is ASCII, and bytes that are not valid UTF-8 still
// match the negated classes, so a secret holding such bytes is masked whole.
const Compiled& Table() {
  static const Compiled table = [] {
    Compiled c;
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    options.set_max_mem(kPatternMaxMem);
    for (size_t i = 0; i < kPatternCount; ++i) {
      c.re[i] = std::make_unique<re2::RE2>(kPatterns[i].source, options);
      // A pattern that failed to compile would silently mask nothing.
      if (!c.re[i]->ok()) {
        std::fprintf(stderr, "redaction: pattern %zu: %s\n", i, c.re[i]->error().c_str());
        std::abort();
      }
    }
    return c;
  }();
  return table;
}

// Replaces every match of re in text; false (text untouched) when no replacement changed it.
// The result is built only from the first change on.
bool ReplaceAll(const re2::RE2& re, Replacer replace, std::string& text) {
  const std::string_view src = text;
  const re2::StringPiece subject(src.data(), src.size());
  re2::StringPiece match;
  std::string out;
  std::string piece;
  size_t last = 0;
  size_t pos = 0;
  bool changed = false;
  while (pos <= src.size() && re.Match(subject, pos, src.size(), re2::RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<size_t>(match.data() - src.data());
    const std::string_view m(match.data(), match.size());
    piece.clear();
    const size_t consumed =
        std::min(replace(piece, m, src.substr(start + m.size()), src.substr(0, start)), src.size() - start);
    if (piece != src.substr(start, consumed)) {
      if (!changed) out.reserve(src.size() + 64);
      changed = true;
      internal::Reserve(out, out.size() + (start - last) + piece.size(), start, src.size());
      out.append(src, last, start - last);
      out += piece;
      last = start + consumed;
    }
    pos = consumed > 0 ? start + consumed : start + 1;
  }
  if (!changed) return false;
  out.append(src, last, std::string_view::npos);
  text.swap(out);
  return true;
}

// The end (exclusive) of the JSON string whose opening quote is at open, or npos.
size_t QuotedEnd(std::string_view text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end (exclusive) of the bracketed value opening at open, or npos when it never closes.
size_t BracketEnd(std::string_view text, size_t open) {
  std::vector<char> stack;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const size_t end = QuotedEnd(text, i);
      if (end == std::string_view::npos) return end;
      i = end - 1;
    } else if (c == '{' || c == '[') {
      stack.push_back(c);
    } else if ((c == '}' || c == ']') && !stack.empty() && stack.back() == (c == '}' ? '{' : '[')) {
      stack.pop_back();
      if (stack.empty()) return i + 1;
    }
  }
  return std::string_view::npos;
}

// Masks the value after every quoted sensitive member name and ":" wherever it stands. The JSON phase
// only cleans blocks that parse; this catches JSON that was cut off, or that a stray quote or
// bracket in the surrounding text hid from the block finder. Values that never end are masked
// to the end of the text.
bool RedactQuotedMembers(std::string& text, const KeySet* keys) {
  const std::string_view src = text;
  std::string out;
  size_t last = 0;
  size_t i = 0;
  bool changed = false;
  while (i < src.size()) {
    const size_t open = src.find('"', i);
    if (open == std::string_view::npos) break;
    size_t j = open + 1;
    const size_t limit = std::min(src.size(), open + 1 + kMaxQuotedKeyBytes);
    size_t close = std::string_view::npos;
    while (j < limit) {
      const char c = src[j];
      if (c == '\\') {
        j += 2;
      } else if (c == '"') {
        close = j;
        break;
      } else if (c == '\n' || c == '\r') {
        break;
      } else {
        ++j;
      }
    }
    if (close == std::string_view::npos) {
      i = open + 1;
      continue;
    }
    size_t k = close + 1;
    while (k < src.size() && IsJSONSpace(src[k])) ++k;
    if (k >= src.size() || src[k] != ':') {
      // Not a key; the closing quote may open the next string.
      i = open + 1;
      continue;
    }
    // A member name follows "{" or ",", or the tag that holds JSON a debug page prints ("<p>"), or
    // has a quoted value of its own (the same JSON with its tags stripped); a quoted text elsewhere
    // ("open "/x/key.txt": no such file") is prose.
    size_t before = open;
    while (before > 0 && IsJSONSpace(src[before - 1])) --before;
    size_t value_at = k + 1;
    while (value_at < src.size() && IsJSONSpace(src[value_at])) ++value_at;
    const bool member = (before > 0 && (src[before - 1] == '{' || src[before - 1] == ',' || src[before - 1] == '>')) ||
                        (value_at < src.size() && src[value_at] == '"');
    if (!member || !internal::isSensitiveKey(src.substr(open + 1, close - open - 1), keys)) {
      i = k + 1;
      continue;
    }
    ++k;
    while (k < src.size() && IsJSONSpace(src[k])) ++k;
    if (k >= src.size()) break;
    const size_t value_start = k;
    size_t value_end;
    const char first = src[k];
    if (first == '"') {
      value_end = QuotedEnd(src, k);
      if (value_end == std::string_view::npos) value_end = src.size();
      if (src.substr(value_start, value_end - value_start) == "\"[REDACTED]\"") {
        i = value_end;
        continue;
      }
    } else if (first == '{' || first == '[') {
      value_end = BracketEnd(src, k);
      if (value_end == std::string_view::npos) value_end = src.size();
    } else {
      value_end = k;
      while (value_end < src.size() && !IsJSONSpace(src[value_end]) && src[value_end] != ',' &&
             src[value_end] != '}' && src[value_end] != ']' && src[value_end] != '<') {
        ++value_end;
      }
      if (value_end == value_start) {
        i = k;
        continue;
      }
    }
    if (!changed) out.reserve(src.size());
    changed = true;
    internal::Reserve(out, out.size() + (value_start - last) + kRedacted.size() + 2, value_start, src.size());
    out.append(src.substr(last, value_start - last));
    out += '"';
    out += kRedacted;
    out += '"';
    last = value_end;
    i = value_end;
  }
  if (!changed) return false;
  out.append(src.substr(last));
  text.swap(out);
  return true;
}

bool MayBeJSONValue(std::string_view text) {
  for (char c : text) {
    if (IsJSONSpace(c)) continue;
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
           c == 'f' || c == 'n';
  }
  return false;
}

std::string RedactText(std::string text, const KeySet* keys);

// A string value of a JSON block as it is written back.
std::string RedactStringValue(std::string&& text, const KeySet* keys) {
  // A text that holds a JSON scalar ("1.50", "true") is still rewritten in compact form.
  if (NothingToMask(text) && !MayBeJSONValue(text)) {
    MaskHeldSecrets(text);
    return std::move(text);
  }
  return RedactText(std::move(text), keys);
}

// Appends the text read as one JSON value to out, cleaned and written back compact; false (out
// as it was) when it is not one.
bool AppendRedactedJSONText(std::string& out, std::string_view text, const KeySet* keys) {
  return MayBeJSONValue(text) && internal::AppendRedactedJSON(out, text, keys, &RedactStringValue);
}

const KeySet* ResolveKeys(const KeySet* keys) { return keys == nullptr ? &BuiltInKeys() : keys; }

std::string RedactText(std::string text, const KeySet* keys) {
  // A held value goes before the text is read as JSON, where a number would keep it.
  MaskHeldSecrets(text);
  std::string rewritten;
  if (AppendRedactedJSONText(rewritten, text, keys)) return rewritten;
  return RedactValue(text, keys);
}


// ---- markup

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '.'; }
bool IsMarkupSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct MarkupAttribute {
  std::string_view name;
  size_t value_start = 0;  // offsets into the text; the value without its quotes
  size_t value_end = 0;
  bool has_value = false;
};

struct MarkupTag {
  std::string_view name;
  std::vector<MarkupAttribute> attributes;
  size_t end = 0;  // just past ">"
  bool closes_itself = false;
};

// The opening tag at text[at] ("<" and a name), or nullopt with resume set to where the search
// for the next tag goes on.
std::optional<MarkupTag> ReadOpeningTag(std::string_view text, size_t at, size_t& resume) {
  size_t i = at + 1;
  resume = i;
  if (i >= text.size() || !IsNameStart(text[i])) return std::nullopt;
  const size_t limit = std::min(text.size(), at + internal::kMaxViewTagBytes);
  // A tag that does not end is text up to where it was given up: an unquoted "<" may open the
  // next tag, while one inside a quoted value is not looked at again, so no byte is read twice.
  resume = limit;
  MarkupTag tag;
  const size_t name_at = i;
  while (i < limit && IsNameChar(text[i])) ++i;
  tag.name = text.substr(name_at, i - name_at);
  while (i < limit) {
    while (i < limit && IsMarkupSpace(text[i])) ++i;
    if (i >= limit) return std::nullopt;
    if (text[i] == '<') {
      resume = i;
      return std::nullopt;
    }
    if (text[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    if (text[i] == '/' && i + 1 < limit && text[i + 1] == '>') {
      tag.end = i + 2;
      tag.closes_itself = true;
      return tag;
    }
    MarkupAttribute attr;
    const size_t attr_at = i;
    while (i < limit && !IsMarkupSpace(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '<' &&
           text[i] != '"' && text[i] != '\'' && !(text[i] == '/' && i + 1 < limit && text[i + 1] == '>'))
      ++i;
    if (i == attr_at) {
      ++i;  // a stray quote
      continue;
    }
    attr.name = text.substr(attr_at, i - attr_at);
    size_t k = i;
    while (k < limit && IsMarkupSpace(text[k])) ++k;
    if (k < limit && text[k] == '=') {
      ++k;
      while (k < limit && IsMarkupSpace(text[k])) ++k;
      if (k < limit && (text[k] == '"' || text[k] == '\'')) {
        const size_t close = text.substr(0, limit).find(text[k], k + 1);
        if (close == std::string_view::npos) return std::nullopt;
        attr.value_start = k + 1;
        attr.value_end = close;
        i = close + 1;
      } else {
        attr.value_start = k;
        while (k < limit && !IsMarkupSpace(text[k]) && text[k] != '>' && text[k] != '<') ++k;
        attr.value_end = k;
        i = k;
      }
      attr.has_value = true;
    }
    tag.attributes.push_back(attr);
  }
  return std::nullopt;
}

// The attributes that name a form field or a meta value, and those that hold its value.
constexpr std::string_view kFieldNameAttributes[] = {"name", "id", "property", "itemprop", "http-equiv"};
constexpr std::string_view kFieldValueAttributes[] = {"value", "content", "data-value"};

bool OneOf(std::string_view word, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return strings::EqualFold(word, w); });
}

// Masks what markup keeps under a secret name: an element's text (<password>V</password>), an
// attribute's value (data-token="V") and the value of a field named for a secret (<input
// name="passkey" value="V">, <meta name="csrf-token" content="V">, <input type="password"
// value="V">).
bool RedactMarkupNames(std::string& text, const KeySet* keys) {
  std::vector<internal::ViewSpan> spans;
  const std::string_view src = text;
  auto add = [&](size_t start, size_t end) {
    while (start < end && IsMarkupSpace(src[start])) ++start;
    while (end > start && IsMarkupSpace(src[end - 1])) --end;
    if (start >= end || src.substr(start, end - start) == kRedacted) return;
    if (!spans.empty() && start < spans.back().end) return;
    spans.push_back({start, end});
  };
  size_t cdata_close = 0;  // where the last search for a section's end found it
  size_t i = src.find('<');
  while (i != std::string_view::npos) {
    size_t resume = i + 1;
    std::optional<MarkupTag> tag = ReadOpeningTag(src, i, resume);
    if (!tag) {
      i = src.find('<', resume);
      continue;
    }
    bool field_secret = false;
    for (const MarkupAttribute& a : tag->attributes) {
      if (!a.has_value) continue;
      const std::string_view value = src.substr(a.value_start, a.value_end - a.value_start);
      if ((OneOf(a.name, kFieldNameAttributes) && internal::isSensitiveKey(value, keys)) ||
          (strings::EqualFold(a.name, "type") && strings::EqualFold(value, "password")))
        field_secret = true;
    }
    for (const MarkupAttribute& a : tag->attributes) {
      if (!a.has_value || a.value_start >= a.value_end) continue;
      if (internal::isSensitiveKey(a.name, keys) || (field_secret && OneOf(a.name, kFieldValueAttributes)))
        add(a.value_start, a.value_end);
    }
    size_t next = tag->end;
    if (!tag->closes_itself && internal::isSensitiveKey(tag->name, keys)) {
      // Only an element closed right after its text counts: "Bearer <token> here" is prose.
      auto closes = [&](size_t at) {
        return at + 2 + tag->name.size() <= src.size() && src.substr(at, 2) == "</" &&
               strings::EqualFold(src.substr(at + 2, tag->name.size()), tag->name);
      };
      constexpr std::string_view kCDataOpen = "<![CDATA[";
      if (src.substr(next, kCDataOpen.size()) == kCDataOpen) {
        // Sections that never close all look for the same end: it is searched for once.
        if (cdata_close != std::string_view::npos && cdata_close < next + kCDataOpen.size())
          cdata_close = src.find("]]>", next + kCDataOpen.size());
        const size_t close = cdata_close;
        if (close != std::string_view::npos && closes(close + 3)) {
          add(next + kCDataOpen.size(), close);
          next = close + 3;
        }
      } else {
        const size_t close = src.find('<', next);
        if (close != std::string_view::npos && closes(close)) {
          add(next, close);
          next = close;
        }
      }
    }
    i = src.find('<', next);
  }
  return internal::ReplaceSpans(text, spans, kRedacted);
}

// The index in kPatterns of the pattern that uses replace.
size_t PatternIndex(Replacer replace) {
  for (size_t i = 0; i < kPatternCount; ++i)
    if (kPatterns[i].replace == replace) return i;
  std::abort();
}

// Masks the values of key words as a reader of the page reads them: tags read as blanks and
// entities decoded ("<b>password</b>: V", "password:</td><td>V", "token&colon; V"). The values are
// masked where they stand in the text as written; the view is mapped back to the text only when
// it holds something to mask.
bool RedactWordsView(std::string& text) {
  static const size_t quoted = PatternIndex(&ReplaceQuotedKeyValue);
  static const size_t plain = PatternIndex(&ReplacePlainKeyValue);
  std::vector<internal::ViewSpan> spans;
  {
    const std::string view = internal::BuildView(text, internal::ViewKind::kWords);
    TextScan scan;
    scan.Compute(view);
    if (!(scan.has_colon || scan.has_eq) || !scan.HasSecretWord()) return false;
    const Compiled& table = Table();
    const std::string_view seen = view;
    const re2::StringPiece subject(view.data(), view.size());
    re2::StringPiece match;
    for (const size_t p : {quoted, plain}) {
      const re2::RE2& re = *table.re[p];
      size_t pos = 0;
      while (pos <= seen.size() && re.Match(subject, pos, seen.size(), re2::RE2::UNANCHORED, &match, 1)) {
        const auto start = static_cast<size_t>(match.data() - seen.data());
        const std::string_view m(match.data(), match.size());
        size_t consumed = m.size();
        if (p == quoted) {
          const size_t q = m.find_first_of("\"'");
          if (q != std::string_view::npos && m.size() - q > 2 && m.substr(q + 1, m.size() - q - 2) != kRedacted)
            spans.push_back({start + q + 1, start + m.size() - 1});
        } else {
          const PlainValue v = ReadPlainValue(m, seen.substr(start + m.size()), seen.substr(0, start));
          consumed = v.consumed;
          if (v.masked > 0) spans.push_back({start + m.size(), start + m.size() + v.masked});
        }
        pos = consumed > 0 ? start + consumed : start + 1;
      }
    }
  }
  if (spans.empty()) return false;
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  std::vector<internal::ViewSpan> merged;
  for (const internal::ViewSpan& sp : spans) {
    if (!merged.empty() && sp.start < merged.back().end) {
      merged.back().end = std::max(merged.back().end, sp.end);
    } else {
      merged.push_back(sp);
    }
  }
  text = internal::ReplaceViewSpans(text, internal::ViewKind::kWords, merged, kRedacted);
  return true;
}

}  // namespace

const KeySet& DefaultSensitiveKeys() { return BuiltInKeys(); }

namespace internal {

std::string canonicalSensitiveKey(std::string_view key) {
  const std::string lowered = strings::ToLower(strings::TrimSpace(key));
  std::string out;
  out.reserve(lowered.size());
  for (char c : lowered) {
    if (c != '_' && c != '-' && c != ' ') out += c;
  }
  return out;
}

// By name, never by substring: a secret name shows in a key as its last words, or as a word of
// its own that only secrets use.
bool isSensitiveKey(std::string_view key, const KeySet* keys) {
  keys = ResolveKeys(keys);
  if (keys->empty()) return false;
  const std::vector<std::string> words = KeyWords(key);
  if (words.empty()) return false;
  if (keys == &BuiltInKeys()) {
    if (EndsInName(words, SecretNames())) return true;
    return std::any_of(words.begin(), words.end(), [](const std::string& w) {
      return std::find(std::begin(kSecretWords), std::end(kSecretWords), w) != std::end(kSecretWords);
    });
  }
  std::vector<std::string> names;
  for (const std::string& word : *keys) names.push_back(canonicalSensitiveKey(word));
  return EndsInName(words, names);
}

}  // namespace internal

std::vector<Block> ExtractJSONBlocks(std::string_view text) {
  std::vector<Block> blocks;
  std::vector<char> stack;
  int64_t start = -1;
  const size_t n = text.size();
  // Only ASCII bytes matter here and they never occur inside a multi-byte character, so a walk
  // over bytes finds what a walk over characters finds.
  size_t i = 0;
  while (i < n) {
    while (i < n && !kStructural[static_cast<unsigned char>(text[i])]) ++i;
    if (i >= n) break;
    const char c = text[i];
    // In plain text an apostrophe is prose ("don't"), not the start of a string that would hide
    // every block after it.
    if (c == '"' || (c == '\'' && !stack.empty())) {
      ++i;
      while (i < n && text[i] != c) i += text[i] == '\\' ? 2 : 1;
      ++i;  // past the closing quote; an unclosed string runs to the end
      continue;
    }
    if (c == '{' || c == '[') {
      if (stack.empty()) start = static_cast<int64_t>(i);
      stack.push_back(c);
    } else if ((c == '}' || c == ']') && !stack.empty() && stack.back() == (c == '}' ? '{' : '[')) {
      const bool top = stack.size() == 1;
      stack.pop_back();
      if (top && start >= 0) {
        blocks.push_back(Block{start, static_cast<int64_t>(i) + 1});
        start = -1;
      }
    }
    ++i;
  }
  return blocks;
}

json::Value RedactPrivateInfo(const json::Value& value, const KeySet* keys) {
  keys = ResolveKeys(keys);
  switch (value.type()) {
    case json::Value::value_t::object: {
      std::vector<std::pair<std::string_view, const json::Value*>> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      // The keys are apart and in order already: appended, not looked up.
      json::Value out = json::Value::object();
      auto& object = out.get_ref<json::Value::object_t&>();
      object.reserve(members.size());
      for (const auto& [key, member] : members) {
        if (internal::isSensitiveKey(key, keys)) {
          object.emplace_back(std::string(key), kRedacted);
        } else {
          object.emplace_back(std::string(key), RedactPrivateInfo(*member, keys));
        }
      }
      return out;
    }
    case json::Value::value_t::array: {
      json::Value out = json::Value::array();
      for (const auto& element : value) out.push_back(RedactPrivateInfo(element, keys));
      return out;
    }
    case json::Value::value_t::string:
      return RedactText(value.get_ref<const std::string&>(), keys);
    default:
      return value;
  }
}

std::string RedactValue(std::string_view text, const KeySet* keys) {
  std::string out(text);
  if (out.empty()) return out;

  // The values the program holds go first, whole, before a pattern could mask a part of one.
  MaskHeldSecrets(out);
  if (NothingToMask(out)) return out;

  // Rebuilt front to back in one pass, so that many blocks in a large text cost no more than one.
  const std::vector<Block> blocks = ExtractJSONBlocks(out);
  if (!blocks.empty()) {
    std::string rebuilt;
    rebuilt.reserve(out.size());
    size_t copied = 0;
    bool changed = false;
    for (const Block& b : blocks) {
      if (b.Start < 0 || b.End > static_cast<int64_t>(out.size()) || b.Start >= b.End) continue;
      const auto start = static_cast<size_t>(b.Start);
      const auto len = static_cast<size_t>(b.End - b.Start);
      rebuilt.append(out, copied, start - copied);
      copied = start + len;
      const std::string_view block = std::string_view(out).substr(start, len);
      if (AppendRedactedJSONText(rebuilt, block, keys)) {
        changed = true;
      } else {
        rebuilt += block;
      }
    }
    if (changed) {
      rebuilt.append(out, copied, std::string::npos);
      out.swap(rebuilt);
    }
  }

  // In markup the names of elements and attributes are keys too.
  if (out.find('<') != std::string::npos) RedactMarkupNames(out, keys);

  TextScan scan;
  scan.Compute(out);
  if (scan.has_quote && scan.has_colon && RedactQuotedMembers(out, keys)) scan.Compute(out);

  // The scan stays valid as a filter while the patterns rewrite the text: a replacement only
  // removes text or writes "[REDACTED]" next to text that was already there, so it cannot create
  // a trigger word or a hexadecimal run; only "[REDACTED]" itself is new.
  const Compiled& table = Table();
  for (size_t i = 0; i < kPatternCount; ++i) {
    if (!kPatterns[i].gate(scan)) continue;
    if (ReplaceAll(*table.re[i], kPatterns[i].replace, out)) scan.wrote_redacted = true;
  }
  // Last, the page as its reader reads it: what tags or entities kept from the patterns.
  if (internal::ViewDiffers(out, internal::ViewKind::kWords)) RedactWordsView(out);
  return out;
}

}  // namespace pomex::redaction
