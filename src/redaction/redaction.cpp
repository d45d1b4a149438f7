#include "redaction/redaction.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/strings.h"
#include "redaction/held_secrets.h"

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

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr std::array<bool, 256> MakeTable(std::string_view chars) {
  std::array<bool, 256> t{};
  for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  return t;
}
// The bytes the block finder stops at.
constexpr std::array<bool, 256> kStructural = MakeTable("\"'{}[]");
// Every pattern and both JSON passes need one of these bytes, a long hexadecimal run, or the
// word of a credential scheme.
constexpr std::array<bool, 256> kTrigger = MakeTable("{[\"/@=:");

// Whether text at i reads word, ignoring ASCII case (word in lower case).
bool WordAt(std::string_view text, size_t i, std::string_view word) {
  if (text.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (kLower[static_cast<unsigned char>(text[i + k])] != word[k]) return false;
  return true;
}

// Whether nothing in text could be masked by the patterns: no trigger byte, no long hexadecimal
// run and no "bearer" or "basic".
bool NothingToMask(std::string_view text) {
  size_t hex_run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kTrigger[c]) return false;
    if ((c == 'b' || c == 'B') && (WordAt(text, i, "bearer") || WordAt(text, i, "basic"))) return false;
    hex_run = IsHexDigit(c) ? hex_run + 1 : 0;
    if (hex_run >= kMinHexRun) return false;
  }
  return true;
}

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What one pass over a text learns, so that patterns that cannot match are skipped without
// running their expression: most log lines hold none of the trigger words.
struct TextScan {
  std::string lower;
  bool has_at = false;
  bool has_eq = false;
  bool has_colon = false;
  bool has_quote = false;
  bool has_query = false;
  bool has_long_hex = false;
  // Set once a pattern has written "[REDACTED]", which the cookie and bearer patterns look for.
  bool wrote_redacted = false;

  void Compute(std::string_view text) {
    lower.resize(text.size());
    has_at = has_eq = has_colon = has_quote = has_query = has_long_hex = false;
    size_t hex_run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      lower[i] = kLower[c];
      if (IsHexDigit(c)) {
        if (++hex_run >= kMinHexRun) has_long_hex = true;
        continue;
      }
      hex_run = 0;
      switch (c) {
        case '@': has_at = true; break;
        case '=': has_eq = true; break;
        case ':': has_colon = true; break;
        case '"': has_quote = true; break;
        case '?': case '&': has_query = true; break;
        default: break;
      }
    }
  }
  bool Has(std::string_view needle) const { return lower.find(needle) != std::string::npos; }
  bool HasRedacted() const { return wrote_redacted || Has("[redacted]"); }
  bool HasSchemeWord() const { return Has("bearer") || Has("basic"); }
  bool HasSecretWord() const {
    return Has("token") || Has("csrf") || Has("key") || Has("auth") || Has("cookie") || Has("pass") || Has("secret") ||
           Has("otp") || Has("2fa") || Has("tfa") || Has("mfa");
  }
};

using Groups = std::vector<re2::StringPiece>;
using Replacer = void (*)(std::string& out, const Groups& g);
using Gate = bool (*)(const TextScan& scan);

struct Pattern {
  const char* source;
  Gate gate;
  Replacer replace;
};

void Append(std::string& out, const re2::StringPiece& piece) {
  if (piece.data() != nullptr) out.append(piece.data(), piece.size());
}

void ReplaceQuotedKeyValue(std::string& out, const Groups& g) {
  const re2::StringPiece& quoted = g[3];
  if (quoted.data() == nullptr || quoted.size() < 2) {
    Append(out, g[0]);
    return;
  }
  out.append(g[0].data(), static_cast<size_t>(quoted.data() - g[0].data()));
  out += quoted[0];
  out += kRedacted;
  out += quoted[quoted.size() - 1];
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

// Whether the text before a key (what is written so far, then the match's own lead) ends with the
// word "tracker" and blanks.
bool AfterTrackerWord(std::string_view written, std::string_view lead) {
  // Only the tail can hold the word: a long text is not copied for it.
  constexpr size_t kTail = 24;
  const bool cut = written.size() > kTail;
  std::string before(cut ? written.substr(written.size() - kTail) : written);
  before += lead;
  size_t end = before.size();
  while (end > 0 && (before[end - 1] == ' ' || before[end - 1] == '\t')) --end;
  if (end == before.size()) return false;
  constexpr std::string_view kWord = "tracker";
  if (end < kWord.size() || !strings::EqualFold(std::string_view(before).substr(end - kWord.size(), kWord.size()), kWord))
    return false;
  const size_t start = end - kWord.size();
  if (start == 0) return !cut;
  const char c = before[start - 1];
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
}

// Groups: 1 the secret words before the last one, with their separators; 2 the last word; 3 its
// separator; 4 a scheme word; 5 an opening quote; 6 the value.
void ReplacePlainKeyValue(std::string& out, const Groups& g) {
  const std::string_view value(g[6].data() == nullptr ? "" : std::string_view(g[6].data(), g[6].size()));
  // The value class stops before "]", so a value masked earlier shows as "[REDACTED".
  if (strings::EqualFold(value, "[REDACTED") || strings::EqualFold(value, kRedacted)) {
    Append(out, g[0]);
    return;
  }
  // "tracker auth:" opens every message of the tracker accounts ("tracker auth: unknown tracker
  // NOPE"). There a word after the colon is prose and left as written; a token, a value given as
  // "auth=", or any value after an "auth:" of another text is masked.
  const std::string_view key(g[2].data(), g[2].size());
  const std::string_view separator(g[3].data(), g[3].size());
  if (g[1].empty() && strings::EqualFold(key, "auth") && separator.find(':') != std::string_view::npos &&
      g[4].empty() && g[5].empty() &&
      AfterTrackerWord(out, std::string_view(g[0].data(), static_cast<size_t>(g[2].data() - g[0].data()))) &&
      LooksLikeWord(value)) {
    Append(out, g[0]);
    return;
  }
  for (size_t i = 1; i <= 5; ++i) Append(out, g[i]);
  out += kRedacted;
}

// A scheme credential that reads as a word of prose ("basic settings", "Bearer token") stays.
void ReplaceSchemeCredential(std::string& out, const Groups& g) {
  if (LooksLikeWord(std::string_view(g[3].data(), g[3].size()))) {
    Append(out, g[0]);
    return;
  }
  Append(out, g[1]);
  Append(out, g[2]);
  out += kRedacted;
}

// The secret words the key-value patterns know, as one alternation without capture groups.
#define POMEX_SECRET_KEY_WORDS                                                                                   \
  "anti[_-]?csrf[_-]?token|api[_-]?key|api[_-]?token|authorization|auth|auth[_-]?key|cookie|csrf|passkey|"   \
  "password|rss[_-]?key|secret|token|torrent[_-]?pass|otp|totp|2fa|(?:2fa|tfa|otp|totp|mfa)[_-]?code"

// Applied in this order, each to the result of the one before.
const Pattern kPatterns[] = {
    // A passkey path segment before /announce.
    {R"((?i)/([A-Za-z0-9]{10,})(/announce(?:\.php)?))", [](const TextScan& s) { return s.Has("/announce"); },
     [](std::string& out, const Groups& g) {
       out += "/[REDACTED]";
       Append(out, g[2]);
     }},
    // A passkey path segment after /announce/.
    {R"((?i)(/announce(?:\.php)?/)([A-Za-z0-9]{10,})($|[/?#]))", [](const TextScan& s) { return s.Has("/announce"); },
     [](std::string& out, const Groups& g) {
       Append(out, g[1]);
       out += kRedacted;
       Append(out, g[3]);
     }},
    {R"((?i)(/api/torrents/)([A-Za-z0-9]{10,})($|[/?#"]))", [](const TextScan& s) { return s.Has("/api/torrents/"); },
     [](std::string& out, const Groups& g) {
       Append(out, g[1]);
       out += kRedacted;
       Append(out, g[3]);
     }},
    {R"((?i)(/proxy/)([^/\s?#"]+))", [](const TextScan& s) { return s.Has("/proxy/"); },
     [](std::string& out, const Groups& g) {
       Append(out, g[1]);
       out += kRedacted;
     }},
    // User information in an address. It runs to the last "@" of the authority, so a password
    // holding "@" is masked whole; JSON-escaped slashes ("https:\/\/") count as slashes.
    {R"((?i)(\b[a-z][a-z0-9+.-]*:(?://|\\/\\/)|//|\\/\\/)([^/\s]+)@)",
     [](const TextScan& s) { return s.has_at && (s.Has("//") || s.Has("\\/\\/")); },
     [](std::string& out, const Groups& g) {
       Append(out, g[1]);
       out += "[REDACTED]@";
     }},
    // A query value. It ends at "&", and also at a double quote or a line end, which never occur
    // raw inside a query: the value is masked whole without eating the JSON or lines after it.
    {R"((?i)([?&](anti[_-]?csrf[_-]?token|api[_-]?key|api[_-]?token|auth|auth[_-]?key|csrf|info[_-]?hash|key|passkey|password|rss[_-]?key|secret|token|torrent[_-]?pass|otp|totp|2fa|(?:2fa|tfa|otp|totp|mfa)[_-]?code|uid|user|user[_-]?id|userid)=)[^&"\r\n]+)",
     [](const TextScan& s) { return s.has_eq && s.has_query; },
     [](std::string& out, const Groups& g) {
       Append(out, g[1]);
       out += kRedacted;
     }},
    {R"((?i)\b()" POMEX_SECRET_KEY_WORDS R"()\b(\s*[:=]\s*)("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'))",
     [](const TextScan& s) { return (s.has_colon || s.has_eq) && s.HasSecretWord(); }, &ReplaceQuotedKeyValue},
    // A value after a secret word, or after a chain of them ("auth: api_key: X"): the value is
    // what follows the last word. A value whose closing quote never came is masked to its end.
    {R"((?i)\b((?:(?:)" POMEX_SECRET_KEY_WORDS R"()\b\s*[:=]\s*)*)()" POMEX_SECRET_KEY_WORDS
     R"()\b(\s*[:=]\s*)((?:bearer|basic)\s+)?(["']?)([^"'\s,;)\]}]+))",
     [](const TextScan& s) { return (s.has_colon || s.has_eq) && s.HasSecretWord(); }, &ReplacePlainKeyValue},
    // A credential of the bearer or basic scheme wherever it stands: a page that lists the
    // request's headers in a table shows "Authorization Bearer X" once its tags are gone.
    {R"((?i)\b(bearer|basic)(\s+)([A-Za-z0-9._~+/-]+=*))", [](const TextScan& s) { return s.HasSchemeWord(); },
     &ReplaceSchemeCredential},
    {R"((?i)(\bcookie\b\s*[:=]\s*\[REDACTED\])(?:[;]\s*[^,\r\n]+)+)",
     [](const TextScan& s) { return s.HasRedacted() && s.Has("cookie"); },
     [](std::string& out, const Groups& g) { Append(out, g[1]); }},
    {R"((?i)(\bauthorization\b\s*[:=]\s*bearer\s+\[REDACTED\])(?:,\s*[^,\s]+)+)",
     [](const TextScan& s) { return s.HasRedacted() && s.Has("bearer"); },
     [](std::string& out, const Groups& g) { Append(out, g[1]); }},
    {R"(\b[a-fA-F0-9]{32,}\b)", [](const TextScan& s) { return s.has_long_hex; },
     [](std::string& out, const Groups&) { out += kRedacted; }},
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

// Replaces every match of re in text; false (text untouched) when nothing matched.
bool ReplaceAll(const re2::RE2& re, Replacer replace, std::string& text) {
  const int ngroups = re.NumberOfCapturingGroups() + 1;
  Groups groups(static_cast<size_t>(ngroups));
  const re2::StringPiece subject(text.data(), text.size());
  std::string out;
  size_t last = 0;
  size_t pos = 0;
  bool matched = false;
  while (pos <= text.size() &&
         re.Match(subject, pos, text.size(), re2::RE2::UNANCHORED, groups.data(), ngroups)) {
    const auto start = static_cast<size_t>(groups[0].data() - text.data());
    const size_t end = start + groups[0].size();
    if (!matched) out.reserve(text.size() + 64);
    matched = true;
    out.append(text, last, start - last);
    replace(out, groups);
    last = end;
    pos = end > start ? end : end + 1;
  }
  if (!matched) return false;
  out.append(text, last, std::string::npos);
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
    // A member name follows "{" or ","; a quoted text elsewhere ("open "/x/key.txt": no such
    // file") is prose.
    size_t before = open;
    while (before > 0 && IsJSONSpace(src[before - 1])) --before;
    const bool member = before > 0 && (src[before - 1] == '{' || src[before - 1] == ',');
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
             src[value_end] != '}' && src[value_end] != ']') {
        ++value_end;
      }
      if (value_end == value_start) {
        i = k;
        continue;
      }
    }
    if (!changed) out.reserve(src.size());
    changed = true;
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

json::Value RedactOwned(json::Value&& value, const KeySet* keys);

// RedactPrivateInfo of the text parsed as JSON, written back compact; nullopt when the text is
// not one JSON value or the result cannot be written.
std::optional<std::string> RedactJSONText(std::string_view text, const KeySet* keys) {
  if (!MayBeJSONValue(text)) return std::nullopt;
  auto parsed = json::Parse(text, json::ParseOptions{.float_numbers = true});
  if (!parsed) return std::nullopt;
  auto written = json::MarshalChecked(RedactOwned(std::move(*parsed), keys));
  if (!written) return std::nullopt;
  return std::move(*written);
}

const KeySet* ResolveKeys(const KeySet* keys) { return keys == nullptr ? &BuiltInKeys() : keys; }

json::Value RedactText(const std::string& text, const KeySet* keys) {
  // A held value goes before the text is read as JSON, where a number would keep it.
  std::string masked = text;
  MaskHeldSecrets(masked);
  if (auto rewritten = RedactJSONText(masked, keys)) return *rewritten;
  return RedactValue(masked, keys);
}

// RedactPrivateInfo of a value the caller gives up: members move instead of being copied.
json::Value RedactOwned(json::Value&& value, const KeySet* keys) {
  switch (value.type()) {
    case json::Value::value_t::object: {
      std::vector<std::pair<std::string_view, json::Value*>> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      json::Value out = json::Value::object();
      for (const auto& [key, member] : members) {
        if (internal::isSensitiveKey(key, keys)) {
          out[std::string(key)] = kRedacted;
        } else {
          out[std::string(key)] = RedactOwned(std::move(*member), keys);
        }
      }
      return out;
    }
    case json::Value::value_t::array:
      for (auto& element : value) element = RedactOwned(std::move(element), keys);
      return std::move(value);
    case json::Value::value_t::string: {
      auto& text = value.get_ref<std::string&>();
      // A text that holds a JSON scalar ("1.50", "true") is still rewritten in compact form.
      if (NothingToMask(text) && !MayBeJSONValue(text)) {
        MaskHeldSecrets(text);
        return std::move(value);
      }
      return RedactText(text, keys);
    }
    default:
      return std::move(value);
  }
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
      json::Value out = json::Value::object();
      for (const auto& [key, member] : members) {
        if (internal::isSensitiveKey(key, keys)) {
          out[std::string(key)] = kRedacted;
        } else {
          out[std::string(key)] = RedactPrivateInfo(*member, keys);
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
    size_t copied = 0;
    bool changed = false;
    for (const Block& b : blocks) {
      if (b.Start < 0 || b.End > static_cast<int64_t>(out.size()) || b.Start >= b.End) continue;
      const auto start = static_cast<size_t>(b.Start);
      const auto len = static_cast<size_t>(b.End - b.Start);
      auto cleaned = RedactJSONText(std::string_view(out).substr(start, len), keys);
      if (!cleaned) continue;
      if (!changed) rebuilt.reserve(out.size());
      changed = true;
      rebuilt.append(out, copied, start - copied);
      rebuilt += *cleaned;
      copied = start + len;
    }
    if (changed) {
      rebuilt.append(out, copied, std::string::npos);
      out.swap(rebuilt);
    }
  }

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
  return out;
}

}  // namespace pomex::redaction
