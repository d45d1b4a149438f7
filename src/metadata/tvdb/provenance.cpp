/*
 * Finds the release year that belongs to a series title and labels it with a source and a
 * confidence. Two regular expressions recognise years, and helpers on top of them pull a year from
 * a text or strip it to give a comparable title. seriesTranslationMetadata runs these from the
 * strongest evidence to the weakest: the translated name, matching aliases, then the slug.
 * applyLegacySeriesYearProvenance uses the same helpers to label stored years that have no source,
 * and specificSeriesAlias uses the source label to decide whether a year may be added to a title.
 * The functions share no state except the compiled patterns.
 */
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "metadata/tvdb/internal.h"

namespace pomex::metadata::tvdb::internal {
namespace {

struct ProvenancePatterns {
  // Accepts four digits of any value, so "(1899)" counts here although the bare pattern below
  // rejects 1899.
  Regexp parenYear = Regexp::MustCompile(R"(\((\d{4})\))");
  // Has no digit boundaries of its own; extractYearFromText checks the neighbouring characters,
  // because this pattern alone would find 2010 inside 20105.
  Regexp year = Regexp::MustCompile(R"((?:19|20)\d{2})");
  // Knows lowercase ASCII only, so a text must be lowercased before this is applied or its
  // capitals turn into spaces.
  Regexp nonAlnum = Regexp::MustCompile(R"([^a-z0-9 ]+)");
  Regexp spaces = Regexp::MustCompile(R"(\s+)");
};

const ProvenancePatterns& provenancePatterns() {
  // Compiled once on first use; initialisation of a function-local static is thread-safe in C++.
  static const ProvenancePatterns p;
  return p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Has no overflow check. The callers pass the four digits captured by one of the patterns, which
// keeps the sum small.
std::optional<int64_t> yearNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int64_t n = 0;
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A clean title is non-blank and carries no year. One such English title is enough to make
// slugFallbackYear give up.
bool cleanEnglishTitleExists(std::string_view name, const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto clean = [](std::string_view t) { return !strings::TrimSpace(t).empty() && extractYearFromText(t).empty(); };
  if (clean(name)) return true;
  for (const auto& t : a) {
    if (clean(t)) return true;
  }
  for (const auto& t : b) {
    if (clean(t)) return true;
  }
  return false;
}

std::optional<int64_t> slugFallbackYear(std::string_view slug, std::string_view seriesName, std::string_view translationName,
                                        const std::vector<std::string>& translationAliases,
                                        const std::vector<std::string>& englishAliases) {
  std::string year = extractYearFromText(slug);
  if (year.empty()) return std::nullopt;
  if (cleanEnglishTitleExists(translationName, translationAliases, englishAliases)) return std::nullopt;
  // The slug is compared as words: "show-2012" becomes "show 2012" and then "show", which equals
  // the normalised series name "Show".
  std::string slugForm = normalizedTitleWithoutYear(strings::ReplaceAll(slug, "-", " "));
  if (slugForm.empty()) return std::nullopt;
  std::string nameForm = normalizedTitleWithoutYear(seriesName);
  // A name of at most two characters without its spaces is too short to compare, so "S h" accepts
  // the slug "show-2012". Longer names must match exactly.
  if (strings::ReplaceAll(nameForm, " ", "").size() > 2 && nameForm != slugForm) return std::nullopt;
  return yearNumber(year);
}

std::vector<std::string> episodeAliasNames(const std::vector<Alias>& aliases) { return englishAliasNames(aliases); }

}  // namespace

std::string normalizeLocationKey(std::string_view text) {
  std::string s = strings::ToLower(strings::TrimSpace(text));
  if (s.empty()) return s;
  const auto& p = provenancePatterns();
  // Replacing punctuation can leave double spaces, so the collapse has to come second:
  // "los_angeles, ca" ends as "los angeles ca".
  s = p.nonAlnum.ReplaceAllLiteralString(s, " ");
  s = p.spaces.ReplaceAllLiteralString(s, " ");
  return std::string(strings::TrimSpace(s));
}

std::vector<std::string> trimStringList(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) {
    std::string_view t = strings::TrimSpace(s);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

std::vector<std::string> englishAliasNames(const std::vector<Alias>& aliases) {
  std::vector<std::string> out;
  for (const auto& a : aliases) {
    std::string_view name = strings::TrimSpace(a.Name);
    if (!name.empty() && normalizeLanguageParam(a.Language) == "eng") out.emplace_back(name);
  }
  return out;
}

// Takes the first parenthesised year, whereas aliasYear takes the last.
std::optional<int64_t> explicitTitleYear(std::string_view text) {
  auto m = provenancePatterns().parenYear.FindStringSubmatch(text);
  if (m.empty()) return std::nullopt;
  return yearNumber(m[1]);
}

std::string extractYearFromText(std::string_view text) {
  text = strings::TrimSpace(text);
  for (const auto& m : provenancePatterns().year.FindAllStringIndex(text, -1)) {
    size_t start = static_cast<size_t>(m[0]), end = static_cast<size_t>(m[1]);
    // A match touching another digit is part of a longer number. In "a12010 2011" the 2010 follows
    // a 1 and is skipped, so the result is 2011.
    if (start > 0 && isDigit(text[start - 1])) continue;
    if (end < text.size() && isDigit(text[end])) continue;
    return std::string(text.substr(start, end - start));
  }
  return "";
}

std::optional<int64_t> aliasYear(std::string_view text) {
  // Parenthesised years beat bare ones, and the last of them wins: "Show (1999) (2005)" gives
  // 2005.
  auto all = provenancePatterns().parenYear.FindAllStringSubmatch(text, -1);
  if (!all.empty()) return yearNumber(all.back()[1]);
  std::string y = extractYearFromText(text);
  if (!y.empty()) return yearNumber(y);
  return std::nullopt;
}

std::string normalizedTitleWithoutYear(std::string_view text) {
  std::string s(strings::TrimSpace(text));
  if (s.empty()) return s;
  const auto& p = provenancePatterns();
  s = p.parenYear.ReplaceAllLiteralString(s, " ");
  s = p.year.ReplaceAllLiteralString(s, " ");
  // The bytes are the UTF-8 multiplication sign. This and the "&" replacement must run before
  // nonAlnum, which would blank both characters and lose the word.
  s = strings::ReplaceAll(s, "\xC3\x97", "x");
  s = strings::ReplaceAll(s, "&", " and ");
  s = strings::ToLower(s);
  s = p.nonAlnum.ReplaceAllLiteralString(s, " ");
  s = p.spaces.ReplaceAllLiteralString(s, " ");
  return std::string(strings::TrimSpace(s));
}

std::optional<int64_t> matchingAliasYear(const std::vector<std::string>& aliases, std::string_view title) {
  std::string wanted = normalizedTitleWithoutYear(title);
  for (const auto& alias : aliases) {
    // With a title that normalises to nothing there is no comparison, and the first alias holding
    // a year supplies the result.
    if (!wanted.empty() && normalizedTitleWithoutYear(alias) != wanted) continue;
    if (auto y = aliasYear(alias)) return y;
  }
  return std::nullopt;
}

bool aliasYearMatches(std::string_view aliasName, std::string_view year) {
  year = strings::TrimSpace(year);
  if (strings::TrimSpace(aliasName).empty() || year.empty()) return false;
  // A parenthesised year decides alone: "Show (2011) 2010" does not match 2010.
  if (auto m = provenancePatterns().parenYear.FindStringSubmatch(aliasName); !m.empty()) return m[1] == year;
  return extractYearFromText(aliasName) == year;
}

std::string explicitYearAlias(const std::vector<Alias>& aliases) {
  std::string out;
  for (const auto& a : aliases) {
    std::string_view name = strings::TrimSpace(a.Name);
    if (name.empty() || normalizeLanguageParam(a.Language) != "eng") continue;
    // Overwrites on each hit, so the last English alias with a parenthesised year is returned.
    if (explicitTitleYear(name)) out = std::string(name);
  }
  return out;
}

TitleYear seriesTranslationMetadata(std::string_view translationName, std::string_view /*translationOverview*/,
                                    const std::vector<std::string>& translationAliases, const SeriesExtended& s) {
  std::vector<std::string> trAliases = trimStringList(translationAliases);
  std::vector<std::string> enAliases = englishAliasNames(s.aliases);
  std::string fallback, fallbackSource;
  if (!trAliases.empty()) {
    // The last entry serves as the title when there is no translated name. Translation aliases
    // take precedence over those of the extended record.
    fallback = trAliases.back();
    fallbackSource = "translation_alias";
  } else if (!enAliases.empty()) {
    fallback = enAliases.back();
    fallbackSource = "extended_alias";
  }
  std::string trName(strings::TrimSpace(translationName));
  TitleYear out;
  out.title = !trName.empty() ? trName : std::string(strings::TrimSpace(fallback));
  // Fills the year fields of out, whose title is already set, and returns a copy, so each rule
  // below can finish in one statement.
  auto found = [&](int64_t year, std::string source, std::string confidence) {
    out.year = year;
    out.source = std::move(source);
    out.confidence = std::move(confidence);
    return out;
  };
  if (auto y = explicitTitleYear(trName)) return found(*y, "translation_name", "high");
  // With a translated name, an alias must share its normalised title. Without one, the fallback
  // alias is itself the title, so its own year is used.
  if (!trName.empty()) {
    if (auto y = matchingAliasYear(trAliases, out.title)) return found(*y, "translation_alias", "high");
  } else if (auto y = aliasYear(fallback)) {
    return found(*y, fallbackSource, "high");
  }
  if (auto y = matchingAliasYear(enAliases, out.title)) return found(*y, "extended_alias", "high");
  // Last resort, and the one source marked "low".
  if (auto y = slugFallbackYear(s.slug, s.name, translationName, trAliases, enAliases)) return found(*y, "slug", "low");
  return out;
}

bool applyLegacySeriesYearProvenance(StoredTitleYear& stored) {
  // Skips records without a positive year and those already labelled, so running this twice
  // changes nothing more.
  if (stored.year < 1 || !strings::TrimSpace(stored.source).empty()) return false;
  // The stored year is never altered. A source is set only when the evidence yields exactly that
  // year; a different year in the title still leaves the alias check to run.
  if (auto y = explicitTitleYear(stored.title); y && *y == stored.year) {
    stored.source = "translation_name";
    stored.confidence = "high";
    return true;
  }
  if (auto y = matchingAliasYear(episodeAliasNames(stored.aliases), stored.title); y && *y == stored.year) {
    stored.source = "extended_alias";
    stored.confidence = "high";
    return true;
  }
  return false;
}

std::string specificSeriesAlias(std::string_view title, int64_t year, std::string_view source,
                                const std::vector<Alias>& aliases) {
  std::string t(strings::TrimSpace(title));
  if (t.empty()) return explicitYearAlias(aliases);
  if (year <= 0) return t;
  std::string_view src = strings::TrimSpace(source);
  // An unknown or blank source leaves the title without a year.
  if (src != "slug" && src != "extended_alias" && src != "translation_name" && src != "translation_alias") return t;
  // Avoids doubling the year: "Show 2014" with 2014 stays as it is instead of becoming "Show 2014
  // (2014)".
  if (extractYearFromText(t) == Sprintf("%d", year)) return t;
  return Sprintf("%s (%d)", t, year);
}

}  // namespace pomex::metadata::tvdb::internal
