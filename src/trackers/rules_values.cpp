// The release values the rules compare (category, type, group, resolution, codec, genres, tokens,
// languages), where several sources compete and which wins.
#include <array>
#include <set>
#include <string>
#include <unordered_set>

#include "base/format.h"
#include "base/strings.h"
#include "languageutil/language.h"
#include "pathutil/pathutil.h"
#include "trackers/rules_internal.h"

namespace pomex::trackers {

namespace {

// Maps a resolution to its place in ascending quality order. Ranks start at 1, which leaves 0 free
// for a resolution not in the table.
struct ResolutionRankEntry {
  std::string_view resolution;
  int64_t rank;
};
constexpr std::array<ResolutionRankEntry, 11> kResolutionRanks = {{
    {"480i", 1}, {"480p", 2}, {"576i", 3}, {"576p", 4}, {"720p", 5}, {"1080i", 6},
    {"1080p", 7}, {"1440p", 8}, {"2160p", 9}, {"4320p", 10}, {"8640p", 11},
}};

// Highest first, so that a name carrying two resolutions gives the higher one.
constexpr std::array<std::string_view, 11> kResolutionDetectionOrder = {
    "8640p", "4320p", "2160p", "1440p", "1080p", "1080i", "720p", "576p", "576i", "480p", "480i"};

// Compared as whole upper-case strings, so an entry added here must be upper case or isDiscType
// will not find it.
constexpr std::array<std::string_view, 3> kRuleDiscTypes = {"DVD", "BDMV", "HDDVD"};
constexpr std::array<std::string_view, 2> kHEVCNames = {"HEVC", "H.265"};
// Lower case, because isAdultContent compares against normalised words. Whole items are compared,
// so "adult animation" needs its own entry beside "adult".
constexpr std::array<std::string_view, 8> kAdultGenreWords = {
    "xxx", "porn", "adult", "erotic", "hentai", "softcore", "pornography", "adult animation"};

std::string ruleTrimLower(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }
std::string ruleTrimUpper(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }
bool ruleIsBlank(std::string_view s) { return strings::TrimSpace(s).empty(); }

void ruleAppendAll(std::vector<std::string>& out, std::vector<std::string> more) {
  for (auto& m : more) out.push_back(std::move(m));
}

}  // namespace

api::RuleFailure makeRuleFailure(std::string_view rule, std::string_view reason, std::string_view severity) {
  api::RuleFailure f;
  f.Rule = std::string(rule);
  f.Reason = std::string(strings::TrimSpace(reason));
  if (f.Reason.empty()) f.Reason = std::string(kRuleReasonFallback);
  f.Severity = std::string(severity);
  return f;
}

// The match is exact and case-sensitive, so pass the lower-case form resolveResolution returns. An
// unlisted or empty resolution gives 0, below 480i at 1.
int64_t resolutionRank(std::string_view resolution) {
  for (const auto& e : kResolutionRanks)
    if (e.resolution == resolution) return e.rank;
  return 0;
}

// Tells whether data recorded for one path may be used for this source. A blank recorded path
// counts as a match; otherwise the paths are compared as text, ignoring case and outer blanks.
bool sourceMatches(std::string_view recorded, std::string_view source) {
  std::string_view r = strings::TrimSpace(recorded);
  if (r.empty()) return true;
  return strings::EqualFold(r, strings::TrimSpace(source));
}

// Walks the sources in order of precedence and returns the first that gives an answer, in lower
// case. External ids and external metadata each carry their own recorded path, so one can be
// skipped while the other is used. The category parsed from the release comes last and may be
// empty.
std::string resolveCategory(const api::PreparedMetadata& meta) {
  if (sourceMatches(meta.ExternalIDs.SourcePath, meta.SourcePath)) {
    if (std::string c = ruleTrimLower(meta.ExternalIDs.Category); !c.empty()) return c;
  }
  if (std::string c = ruleTrimLower(meta.DarodIrarCategory); !c.empty()) return c;
  const api::ExternalMetadata& ext = meta.ExternalMetadata;
  if (sourceMatches(ext.SourcePath, meta.SourcePath)) {
    if (ext.TMDB) {
      if (std::string c = ruleTrimLower(ext.TMDB->Category); !c.empty()) return c;
    }
    // A record without a name is no evidence, so a TVDB or TVmaze entry has to carry a non-blank
    // name before it means tv.
    if (ext.TVDB && (!ruleIsBlank(ext.TVDB->Name) || !ruleIsBlank(ext.TVDB->NameEnglish))) return "tv";
    if (ext.TVmaze && !ruleIsBlank(ext.TVmaze->Name)) return "tv";
    if (ext.IMDB) {
      std::string t = ruleTrimLower(ext.IMDB->Type);
      // Substrings are enough here: "tvMiniSeries" becomes "tvminiseries" and holds "tv". The tv
      // words are tested before the movie words, so a type holding both kinds gives tv. A type
      // with neither falls through to the release category.
      if (strings::Contains(t, "tv") || strings::Contains(t, "series") || strings::Contains(t, "episode")) return "tv";
      if (strings::Contains(t, "movie") || strings::Contains(t, "film") || strings::Contains(t, "feature"))
        return "movie";
    }
  }
  return ruleTrimLower(meta.Release.Category);
}

std::string resolveType(const api::PreparedMetadata& meta) {
  if (std::string t = ruleTrimUpper(meta.Type); !t.empty()) return t;
  return ruleTrimUpper(meta.Release.Type);
}

std::string resolveGroup(const api::PreparedMetadata& meta) {
  if (std::string_view g = strings::TrimSpace(meta.Release.Group); !g.empty()) return std::string(g);
  // Without a parsed group the tag stands in, less one leading hyphen: " -GRP " gives "GRP", and
  // "--x" gives "-x".
  return std::string(strings::TrimPrefix(strings::TrimSpace(meta.Tag), "-"));
}

std::string resolveResolution(const api::PreparedMetadata& meta) {
  std::string res(strings::TrimSpace(meta.Release.Resolution));
  // The name is searched only when the parsed field is blank, so a parsed 720p wins over a 2160p
  // in the name.
  if (res.empty()) res = detectResolution(meta.ReleaseName);
  return ruleTrimLower(res);
}

// Plain substring search over the lower-cased name. The order of the table decides, not the
// position in the name: "Show.1080p.remaster.2160P" gives 2160p. No hit gives an empty string,
// which ranks 0.
std::string detectResolution(std::string_view releaseName) {
  const std::string name = strings::ToLower(releaseName);
  for (std::string_view r : kResolutionDetectionOrder)
    if (strings::Contains(name, r)) return std::string(r);
  return "";
}

bool isDiscType(std::string_view discType) {
  const std::string t = ruleTrimUpper(discType);
  for (std::string_view d : kRuleDiscTypes)
    if (t == d) return true;
  return false;
}

bool isHEVC(const api::PreparedMetadata& meta) {
  const std::string codec = ruleTrimUpper(meta.VideoCodec);
  // A filled VideoCodec decides alone. With "AVC" there, a "HEVC" among the parsed codecs is not
  // looked at, so the parsed list matters only when the field is blank.
  if (!codec.empty()) {
    for (std::string_view h : kHEVCNames)
      if (codec == h) return true;
    return false;
  }
  for (const std::string& c : meta.Release.Codec) {
    for (std::string_view h : kHEVCNames)
      if (strings::EqualFold(strings::TrimSpace(c), h)) return true;
  }
  return false;
}

// An empty type or an empty list gives false, so false does not by itself mean that a listed type
// was missed.
bool hasTypeRequirement(std::string_view type, const std::vector<std::string>& types) {
  std::string_view t = strings::TrimSpace(type);
  if (t.empty() || types.empty()) return false;
  for (const std::string& entry : types)
    if (strings::EqualFold(strings::TrimSpace(entry), t)) return true;
  return false;
}

// One listed file whose path differs from the source path means the source is a folder around that
// file. Discs are ruled out first, since a single listed stream inside a disc structure would
// otherwise look the same.
bool hasSingleFileFolder(const api::PreparedMetadata& meta) {
  if (isDiscType(meta.DiscType)) return false;
  if (meta.FileList.size() != 1) return false;
  return !strings::EqualFold(strings::TrimSpace(meta.FileList[0]), strings::TrimSpace(meta.SourcePath));
}

bool hasReleaseToken(const std::vector<std::string>& tokens, const api::PreparedMetadata& meta) {
  std::vector<std::string> parts;
  for (const auto& o : meta.Release.Other) parts.push_back(o);
  for (const auto& e : meta.Release.Edition) parts.push_back(e);
  if (!meta.ReleaseName.empty()) parts.push_back(meta.ReleaseName);
  if (!meta.ReleaseNameNoTag.empty()) parts.push_back(meta.ReleaseNameNoTag);
  // One text is searched for the tokens, so a token with a blank in it can match across two
  // neighbouring pieces.
  const std::string text = strings::ToLower(strings::Join(parts, " "));
  for (const std::string& token : tokens) {
    // An empty token is a substring of every text and would make the result true for any release.
    if (token.empty()) continue;
    if (strings::Contains(text, strings::ToLower(token))) return true;
  }
  return false;
}

// Unlike sourceMatches, this goes through pathutil::SamePath, so "/data/./x" can match "/data/x".
bool externalMetadataMatchesCurrentSource(const api::PreparedMetadata& meta) {
  std::string_view recorded = strings::TrimSpace(meta.ExternalMetadata.SourcePath);
  if (recorded.empty()) return true;
  return pathutil::SamePath(recorded, strings::TrimSpace(meta.SourcePath));
}

// Gathers the parsed genres plus, when the external metadata belongs to this source, TMDB genres
// and keywords and IMDb genres. Whole items are compared after normalising, so "Adultery" does not
// match "adult".
bool isAdultContent(const api::PreparedMetadata& meta) {
  std::vector<std::string> words = splitCSV(meta.Release.Genre);
  const api::ExternalMetadata& ext = meta.ExternalMetadata;
  const bool own = externalMetadataMatchesCurrentSource(meta);
  if (ext.TMDB && own) {
    ruleAppendAll(words, splitCSV(ext.TMDB->Genres));
    ruleAppendAll(words, splitCSV(ext.TMDB->Keywords));
  }
  if (ext.IMDB && own) ruleAppendAll(words, splitCSV(ext.IMDB->Genres));
  for (const std::string& w : normalizeStrings(words)) {
    for (std::string_view adult : kAdultGenreWords)
      if (w == adult) return true;
  }
  return false;
}

std::vector<std::string> splitCSV(std::string_view text) {
  std::vector<std::string> out;
  if (ruleIsBlank(text)) return out;
  for (const std::string& item : strings::Split(text, ",")) {
    std::string_view t = strings::TrimSpace(item);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// Trims and lower-cases, drops blanks and keeps the first of equal values in input order. The set
// receives a copy of the string, so moving it into the result afterwards leaves the set intact.
std::vector<std::string> normalizeStrings(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& v : values) {
    std::string n = ruleTrimLower(v);
    if (n.empty() || !seen.insert(n).second) continue;
    out.push_back(std::move(n));
  }
  return out;
}

bool containsAny(const std::vector<std::string>& values, const std::vector<std::string>& candidates) {
  if (values.empty() || candidates.empty()) return false;
  std::unordered_set<std::string> wanted;
  for (const std::string& c : candidates) {
    std::string n = ruleTrimLower(c);
    // Blank candidates are left out, so a blank value can never match one.
    if (!n.empty()) wanted.insert(std::move(n));
  }
  for (const std::string& v : values)
    if (wanted.contains(ruleTrimLower(v))) return true;
  return false;
}

// TMDB goes first and IMDb fills in when TMDB is absent or blank. The code is turned into a
// display name and lower-cased, "fr" to "french", so that it compares with the normalised audio
// languages.
std::string resolveOriginalLanguage(const api::PreparedMetadata& meta) {
  const api::ExternalMetadata& ext = meta.ExternalMetadata;
  std::string lang;
  if (ext.TMDB) lang = std::string(strings::TrimSpace(ext.TMDB->OriginalLanguage));
  if (lang.empty() && ext.IMDB) lang = std::string(strings::TrimSpace(ext.IMDB->OriginalLanguage));
  return strings::ToLower(languageutil::NormalizeLanguageDisplay(lang));
}

// A default verdict means satisfied with no reason. It is returned when there is no rule, when the
// disc type exempts the release, or when the rule names no usable language.
LanguageVerdict evaluateLanguageRule(const std::optional<LanguageRule>& rule, const api::PreparedMetadata& meta) {
  if (!rule) return {};
  if (rule->ApplyIfNonBDMV && strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV")) return {};
  if (rule->ApplyIfNonDisc && isDiscType(meta.DiscType)) return {};

  const std::vector<std::string> audio = normalizeStrings(meta.AudioLanguages);
  const std::vector<std::string> subs = normalizeStrings(meta.SubtitleLanguages);
  const std::vector<std::string> wanted = normalizeStrings(rule->Languages);
  if (wanted.empty()) return {};

  const bool needAudio = rule->RequireAudio || rule->RequireBoth;
  const bool needSubs = rule->RequireSubs || rule->RequireBoth;
  // Fails here only if both lists are empty. With one list filled, the checks below run and name
  // the requirement that was missed.
  if ((needAudio || needSubs) && audio.empty() && subs.empty()) return {false, "missing language data"};

  // A requirement that was not asked for counts as met, which is why the branches below look at
  // needAudio and needSubs as well.
  const bool audioOK = !needAudio || containsAny(wanted, audio);
  const bool subsOK = !needSubs || containsAny(wanted, subs);
  bool originalAudio = false;
  if (rule->AllowOriginal) {
    const std::string original = resolveOriginalLanguage(meta);
    originalAudio = !original.empty() && containsAny({original}, audio);
  }
  const std::string list = strings::Join(wanted, ", ");

  // Must come before the general branches: original audio replaces the wanted audio, even under
  // RequireBoth, but a subtitle requirement then becomes strict. French audio with German
  // subtitles, English wanted in either, fails here instead of reaching the either-is-enough
  // branch.
  if (!audioOK && originalAudio) {
    if (subsOK) return {};
    return {false, Sprintf("requires subtitles in %s with original audio", list)};
  }
  if (rule->RequireBoth) {
    if (audioOK && subsOK) return {};
    return {false, "requires audio and subtitles in " + list};
  }
  if (needAudio && !needSubs) {
    if (audioOK) return {};
    return {false, "requires audio in " + list};
  }
  if (needSubs && !needAudio) {
    if (subsOK) return {};
    return {false, "requires subtitles in " + list};
  }
  if (rule->RequireAudio && rule->RequireSubs) {
    // Either is enough here: the language in the audio or in the subtitles.
    if (audioOK || subsOK) return {};
    return {false, "requires audio or subtitles in " + list};
  }
  return {};
}

}  // namespace pomex::trackers
