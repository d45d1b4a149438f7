/*
 * Resolves language text, whether a tag, a code or an English name, with ICU supplying the names
 * and codes. languageCode goes through parseLanguageTag, which tries the text as a tag and then as
 * a name, and cuts the result down with languageTagBase. The English checks compare against a
 * short fixed list instead. The name table is the shared state here: it is filled on first use and
 * only read afterwards.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>

#include "base/strings.h"
#include "languageutil/language.h"
#include "trackers/impl/unit3d/names.h"

namespace pomex::trackers::impl::unit3d {

namespace {

// ICU hands back the language code itself when it has no English name for it, so callers compare
// the result with the code to tell a real name from an echo.
std::string namesEnglishDisplay(const icu::Locale& locale) {
  icu::UnicodeString name;
  locale.getDisplayLanguage(icu::Locale::getEnglish(), name);
  std::string out;
  name.toUTF8String(out);
  return std::string(strings::TrimSpace(out));
}

// A well-formed tag whose language the library knows (it has an English name for it).
std::optional<icu::Locale> namesParseKnown(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(text, status);
  if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
  locale.canonicalize(status);
  if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
  std::string language = locale.getLanguage();
  // BCP 47 syntax also allows language subtags of five to eight letters, so a word such as
  // "German" can look well formed. The length limit rejects it here and leaves it to the name
  // lookup.
  if (language.empty() || language == "und" || language.size() > 3) return std::nullopt;
  std::string display = namesEnglishDisplay(icu::Locale(language.c_str()));
  if (display.empty() || strings::EqualFold(display, language)) return std::nullopt;
  return locale;
}

std::string namesTagText(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::string tag = locale.toLanguageTag<std::string>(status);
  return U_FAILURE(status) ? std::string(locale.getLanguage()) : tag;
}

// English language name (lower case) to tag; filled once, first tag with a name wins.
const std::map<std::string, std::string>& buildLanguageTagLookup() {
  // call_once makes the first use safe from several threads, and since the map never changes after
  // that, the reference can be read without a lock.
  static std::once_flag once;
  static std::map<std::string, std::string> lookup;
  std::call_once(once, [] {
    for (const char* const* code = icu::Locale::getISOLanguages(); *code != nullptr; ++code) {
      icu::Locale locale(*code);
      std::string name = strings::ToLower(namesEnglishDisplay(locale));
      if (name.empty() || strings::EqualFold(name, *code)) continue;
      lookup.emplace(name, *code);
    }
  });
  return lookup;
}

}  // namespace

std::optional<std::string> parseLanguageTag(std::string_view text) {
  std::string trimmed(strings::TrimSpace(text));
  if (trimmed.empty()) return std::nullopt;
  if (auto locale = namesParseKnown(trimmed)) return namesTagText(*locale);
  // Reached when the text is no known tag: "French" becomes the key "french", which finds "fr". A
  // tag such as "pt-BR" has already returned above with its region kept.
  std::string display = languageutil::NormalizeLanguageDisplay(trimmed);
  std::string key = strings::ToLower(strings::TrimSpace(display.empty() ? trimmed : display));
  const auto& lookup = buildLanguageTagLookup();
  auto it = lookup.find(key);
  if (it == lookup.end()) return std::nullopt;
  return it->second;
}

std::string languageTagBase(std::string_view tag) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(std::string(tag), status);
  if (U_FAILURE(status) || locale.isBogus()) return "";
  return locale.getLanguage();
}

std::string languageEnglishName(std::string_view tag) {
  std::string base = languageTagBase(tag);
  if (base.empty()) return "";
  std::string name = namesEnglishDisplay(icu::Locale(base.c_str()));
  return strings::EqualFold(name, base) ? "" : name;
}

LanguageCode languageCode(std::string_view text) {
  std::string input = languageutil::NormalizeLanguageDisplay(text);
  if (input.empty()) input = std::string(strings::TrimSpace(text));
  auto tag = parseLanguageTag(input);
  if (!tag) return {};
  std::string base = languageTagBase(*tag);
  if (base.empty() || base == "und") return {};
  std::string iso3 = icu::Locale(base.c_str()).getISO3Language();
  if (iso3.empty()) return {};
  // The English test gets the base, not the full tag, so "en-AU" counts as English here although
  // isEnglishLanguageTag does not list it.
  return {strings::ToUpper(iso3), isEnglishLanguageTag(base), true};
}

// Entries that do not resolve are skipped: {"zzzz", "French"} gives {"FRA", true}. An empty code
// with false means that nothing resolved, not that the audio is English.
std::pair<std::string, bool> firstAudioLanguageCode(const std::vector<std::string>& languages) {
  for (const std::string& l : languages) {
    LanguageCode c = languageCode(l);
    if (c.found) return {c.code, !c.english};
  }
  return {"", false};
}

// TMDB wins over IMDB, and a blank value counts as missing. The text is returned trimmed but not
// parsed into a tag.
std::string resolveOriginalLanguage(const api::PreparedMetadata& meta) {
  const auto& em = meta.ExternalMetadata;
  if (em.TMDB && !strings::TrimSpace(em.TMDB->OriginalLanguage).empty()) {
    return std::string(strings::TrimSpace(em.TMDB->OriginalLanguage));
  }
  if (em.IMDB && !strings::TrimSpace(em.IMDB->OriginalLanguage).empty()) {
    return std::string(strings::TrimSpace(em.IMDB->OriginalLanguage));
  }
  return "";
}

bool isEnglishLanguageTag(std::string_view text) {
  std::string t = strings::ToLower(strings::TrimSpace(text));
  return t == "en" || t == "eng" || t == "en-gb" || t == "en-us" || t == "english";
}

bool isEnglishLanguageToken(std::string_view text) {
  std::string display = languageutil::NormalizeLanguageDisplay(text);
  return isEnglishLanguageTag(strings::TrimSpace(display.empty() ? std::string(text) : display));
}

}  // namespace pomex::trackers::impl::unit3d
