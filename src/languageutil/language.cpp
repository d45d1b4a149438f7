#include "languageutil/language.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>

#include "base/strings.h"

namespace pomex::languageutil {

namespace {

constexpr std::string_view kUndetermined = "und";
// Longest language tag we hand to the parser; real tokens are a few letters.
constexpr size_t kMaxTagBytes = 64;
constexpr int32_t kLocaleBufferSize = 160;

bool IsTokenSeparator(char32_t r) { return r == ' ' || r == ',' || r == '-' || r == '_'; }

std::string ToUTF8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The English name of a bare language code, or "" when ICU has none (it then echoes the code).
std::string EnglishLanguageName(const std::string& language) {
  if (language.empty() || language == kUndetermined) return "";
  icu::UnicodeString name;
  icu::Locale(language.c_str()).getDisplayLanguage(icu::Locale::getEnglish(), name);
  std::string text(strings::TrimSpace(ToUTF8(name)));
  if (text.empty() || strings::EqualFold(text, language)) return "";
  return text;
}

// The canonical language of a locale id, or "".
std::string CanonicalLanguage(const char* locale_id) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(locale_id);
  locale.canonicalize(status);
  if (U_FAILURE(status) || locale.isBogus()) return "";
  return locale.getLanguage();
}

// The language of a BCP 47 tag: strictly (the whole tag must parse) or leniently (whatever
// well-formed prefix parsed).
std::string ParseTagLanguage(const std::string& tag, bool lenient) {
  char buffer[kLocaleBufferSize] = {};
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), buffer, kLocaleBufferSize, &parsed, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return "";
  if (!lenient && parsed != static_cast<int32_t>(tag.size())) return "";
  if (parsed == 0) return "";
  return CanonicalLanguage(buffer);
}

using NameMap = std::map<std::string, std::string>;

void AddLanguage(NameMap& names, const std::string& language) {
  const std::string name = EnglishLanguageName(language);
  if (name.empty()) return;
  names.emplace(strings::ToLower(name), language);  // the first tag of a name wins
}

NameMap buildLanguageNameMap() {
  NameMap names;
  // Languages with locale data first, then every ISO 639 code ICU can name.
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i) {
    const icu::Locale& locale = available[i];
    if (locale.getCountry()[0] != '\0' || locale.getScript()[0] != '\0' || locale.getVariant()[0] != '\0') {
      continue;
    }
    AddLanguage(names, locale.getLanguage());
  }
  for (const char* const* code = icu::Locale::getISOLanguages(); *code != nullptr; ++code) {
    AddLanguage(names, CanonicalLanguage(*code));
  }
  return names;
}

const NameMap& LanguageNames() {
  static std::once_flag once;
  static NameMap names;
  std::call_once(once, [] { names = buildLanguageNameMap(); });
  return names;
}

std::optional<std::string> lookupLanguageTagByName(std::string_view text) {
  const std::string key = strings::ToLower(strings::TrimSpace(text));
  if (key.empty()) return std::nullopt;
  const NameMap& names = LanguageNames();
  auto it = names.find(key);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

}  // namespace

namespace internal {

std::string normalizeLanguageToken(std::string_view text) {
  const auto pieces = strings::FieldsFunc(strings::TrimSpace(text), IsTokenSeparator);
  if (pieces.empty()) return "";
  return strings::ToLower(strings::TrimSpace(pieces.front()));
}

std::string baseDisplayName(std::string_view name) {
  const auto words = strings::Fields(name);
  if (words.empty()) return "";
  const std::string word = strings::ToLower(words.front());
  const strings::DecodedRune first = strings::DecodeRune(word);
  std::string out;
  strings::AppendRune(out, strings::ToUpperRune(first.rune));
  out += word.substr(static_cast<size_t>(first.size));
  return out;
}

std::optional<std::string> resolveLanguageTag(std::string_view token) {
  if (token.empty()) return std::nullopt;
  if (token.size() <= kMaxTagBytes) {
    const std::string tag(token);
    // A code counts only when ICU can name it: a well-formed but unknown subtag such as
    // "english" is looked up by name instead.
    for (bool lenient : {false, true}) {
      const std::string language = ParseTagLanguage(tag, lenient);
      if (!EnglishLanguageName(language).empty()) return language;
    }
  }
  return lookupLanguageTagByName(token);
}

}  // namespace internal

std::string NormalizeLanguageDisplay(std::string_view text) {
  const std::string token = internal::normalizeLanguageToken(text);
  if (token.empty()) return "";
  const auto tag = internal::resolveLanguageTag(token);
  if (!tag) return "";
  const std::string name = EnglishLanguageName(*tag);
  if (name.empty()) return "";
  return internal::baseDisplayName(name);
}

}  // namespace pomex::languageutil
