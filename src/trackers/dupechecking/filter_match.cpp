/*
 * Works out a release's file names, size, season and episode from its metadata, and compares
 * names, HDR terms and numbers for the duplicate check. Season and episode come from overrides,
 * metadata fields or the release name as text such as "S2" and "E5", which isSeasonEpisodeMatch
 * parses back into numbers to build patterns that ignore leading zeros. HDR terms are first
 * gathered from a name or an entry's flags, then compared by hdrMatches. The two functions that
 * take a tracker read its rules through Searches() and pass the work to a variant that knows no
 * tracker. Missing or unreadable values come back as empty text, zero or false.
 */
#include <charconv>
#include <filesystem>
#include <system_error>

#include "base/regex.h"
#include "base/strings.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/registry.h"

namespace pomex::trackers::dupechecking {

namespace {

// Accepts text only when all of it is a number that fits in 64 bits: "05" gives 5, while "5a", an
// empty text and an overflowing number give nullopt.
std::optional<int64_t> parseWholeNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view digits = s;
  // std::from_chars takes no leading plus sign, so it is removed first.
  if (digits.front() == '+') digits.remove_prefix(1);
  int64_t n = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The end pointer check rejects trailing characters, which from_chars would otherwise leave
  // unread without an error.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

// Each dash keeps its place but gains a space before it, so "WEB-DL" becomes "web -dl". Terms
// searched for in the result must be written in that form.
std::string normalizeFilename(std::string_view name) {
  std::string_view t = strings::TrimSpace(name);
  if (t.empty()) return "";
  std::string s = strings::ToLower(t);
  s = strings::ReplaceAll(s, "-", " -");
  for (char& c : s) {
    if (c == '.') c = ' ';
  }
  return s;
}

std::pair<std::vector<std::string>, int64_t> resolveFileNames(const api::PreparedMetadata& meta) {
  // A disc has no names to compare, so the count is 0 even when FileList is filled.
  if (!strings::TrimSpace(meta.DiscType).empty()) return {{}, 0};
  std::vector<std::string> names;
  for (const std::string& path : meta.FileList) {
    size_t slash = path.find_last_of('/');
    names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return {names, static_cast<int64_t>(meta.FileList.size())};
}

int64_t resolvePrimaryFileSize(const api::PreparedMetadata& meta) {
  if (!strings::TrimSpace(meta.VideoPath).empty()) {
    // The error_code overloads keep a missing or unreadable path from throwing; such a path, like
    // a folder, ends in the fallback below.
    std::error_code ec;
    auto st = std::filesystem::status(meta.VideoPath, ec);
    if (!ec && !std::filesystem::is_directory(st)) {
      auto size = std::filesystem::file_size(meta.VideoPath, ec);
      if (!ec) return static_cast<int64_t>(size);
    }
  }
  // SourceSize stands in only for a release that is not a disc; a disc without a readable video
  // file gives 0.
  return strings::TrimSpace(meta.DiscType).empty() ? meta.SourceSize : 0;
}

bool isSDResolution(std::string_view res) {
  std::string r = strings::ToLower(strings::TrimSpace(res));
  return strings::Contains(r, "480") || strings::Contains(r, "576");
}

bool containsResolution(std::string_view text, const std::vector<int64_t>& resolutions) {
  std::string lower = strings::ToLower(text);
  for (int64_t r : resolutions) {
    if (strings::Contains(lower, std::to_string(r))) return true;
  }
  return false;
}

// Does no case folding, so text and terms must come in the same letter case. An empty list of
// terms matches nothing.
bool containsAny(std::string_view text, const std::vector<std::string_view>& terms) {
  for (std::string_view t : terms) {
    if (strings::Contains(text, t)) return true;
  }
  return false;
}

hdrTerms refineHDRTerms(std::string_view text) {
  hdrTerms out;
  if (strings::TrimSpace(text).empty()) return out;
  std::string upper = strings::ToUpper(text);
  if (strings::Contains(upper, "DV") || strings::Contains(upper, "DOVI")) out.insert("DV");
  // "HDR10" and "HDR10+" contain "HDR" too, so all three end up as the one term.
  if (strings::Contains(upper, "HDR")) out.insert("HDR");
  return out;
}

hdrTerms refineHDRFromEntry(std::string_view normalizedName, const api::DupeEntry& entry) {
  // Flags replace the name completely once there is one, even if none of them is an HDR flag:
  // {"Atmos"} gives an empty set whatever the name says.
  if (entry.Flags.empty()) return refineHDRTerms(normalizedName);
  hdrTerms out;
  for (const std::string& f : entry.Flags) {
    std::string flag = strings::ToUpper(strings::TrimSpace(f));
    if (flag == "DV") out.insert("DV");
    if (flag == "HDR" || flag == "HDR10" || flag == "HDR10+") out.insert("HDR");
  }
  return out;
}

bool hasMatchingHDR(const hdrTerms& entry, const hdrTerms& release, std::string_view tracker,
                    const api::PreparedMetadata& meta) {
  return hdrMatches(entry, release, Searches().FilterRulesOf(tracker).dvIsHDR, meta);
}

// Reduces both sides to nothing, HDR alone or DV alone, then asks for equality. For an encode
// {"DV"} becomes {"HDR"} and matches an HDR entry; for a web release without dvIsHDR it stays
// {"DV"} and does not.
bool hdrMatches(const hdrTerms& entry, const hdrTerms& release, bool dvIsHDR, const api::PreparedMetadata& meta) {
  bool web = strings::Contains(strings::ToLower(strings::TrimSpace(meta.Type)), "web");
  auto normalise = [&](const hdrTerms& in) {
    hdrTerms out;
    if (in.contains("HDR") || in.contains("HDR10") || in.contains("HDR10+")) out.insert("HDR");
    if (in.contains("DV")) {
      out.insert("DV");
      // Dolby Vision carries an HDR base layer except on web releases; some trackers count it as
      // HDR always.
      if (!web || dvIsHDR) out.insert("HDR");
    }
    // DV together with HDR is compared as HDR alone, so a release with both matches one with HDR
    // only.
    if (out.size() == 2) out = {"HDR"};
    return out;
  };
  hdrTerms e = normalise(entry);
  hdrTerms r = normalise(release);
  if (e.size() != r.size()) return false;
  for (const std::string& t : e) {
    if (!r.contains(t)) return false;
  }
  return true;
}

// Turns "5" or "05" into "E5" but leaves the zeros in "e05", which becomes "E05". The episode
// patterns skip leading zeros, so both forms match alike. Text that is no number is only
// upper-cased.
std::string normalizeEpisodeValue(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  std::string upper = strings::ToUpper(t);
  if (strings::HasPrefix(upper, "E")) return upper;
  if (auto n = parseWholeNumber(t)) return "E" + std::to_string(*n);
  return upper;
}

// Searches for the two halves independently, so a season without an episode gives an empty second
// value. The captured text is kept as found, with its zeros.
std::pair<std::string, std::string> parseSeasonEpisode(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return {"", ""};
  std::string season, episode;
  auto s = seasonPattern().FindStringSubmatch(t);
  if (s.size() > 1) season = "S" + s[1];
  auto e = episodePattern().FindStringSubmatch(t);
  if (e.size() > 1) episode = "E" + e[1];
  return {season, episode};
}

std::string normalizeSeasonEpisode(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "";
  std::string upper = strings::ToUpper(t);
  if (strings::HasPrefix(upper, "S")) return upper;
  if (auto n = parseWholeNumber(t)) return "S" + std::to_string(*n);
  return upper;
}

std::string resolveSeasonValue(const api::PreparedMetadata& meta) {
  // An override that is set decides alone here: a blank one gives an empty season and the release
  // name is not consulted.
  if (meta.ReleaseNameOverrides.Season) return normalizeSeasonEpisode(*meta.ReleaseNameOverrides.Season);
  return parseSeasonEpisode(meta.ReleaseName).first;
}

// Fills season and episode separately, each from the first source that is not blank, so the two
// can come from different places. The order is override, text field, positive number, then for the
// episode the two date fields, and last the release name.
std::pair<std::string, std::string> resolveSeasonEpisode(const api::PreparedMetadata& meta) {
  std::string season, episode;
  const auto& o = meta.ReleaseNameOverrides;
  if (o.Season) season = normalizeSeasonEpisode(*o.Season);
  if (o.Episode) episode = normalizeEpisodeValue(*o.Episode);
  if (season.empty()) {
    season = normalizeSeasonEpisode(meta.SeasonStr);
    if (season.empty() && meta.SeasonInt > 0) season = normalizeSeasonEpisode(std::to_string(meta.SeasonInt));
  }
  if (episode.empty()) {
    episode = normalizeEpisodeValue(meta.EpisodeStr);
    if (episode.empty() && meta.EpisodeInt > 0) episode = normalizeEpisodeValue(std::to_string(meta.EpisodeInt));
  }
  // A date takes the episode's place for daily shows and is kept as text; isSeasonEpisodeMatch
  // recognises it by its pattern.
  if (episode.empty()) {
    episode = std::string(strings::TrimSpace(meta.DailyEpisodeDate));
    if (episode.empty() && o.ManualDate) episode = std::string(strings::TrimSpace(*o.ManualDate));
  }
  if (season.empty() || episode.empty()) {
    auto [s, e] = parseSeasonEpisode(meta.ReleaseName);
    if (season.empty()) season = s;
    if (episode.empty()) episode = e;
  }
  return {season, episode};
}

// The flag tells a missing or unreadable season from a real number zero.
std::pair<int64_t, bool> seasonNumber(std::string_view text) {
  auto m = seasonPattern().FindStringSubmatch(text);
  if (m.size() < 2) return {0, false};
  auto n = parseWholeNumber(m[1]);
  if (!n) return {0, false};
  return {*n, true};
}

std::string leftPad(int64_t n, int width) {
  std::string s = std::to_string(n);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

namespace {

// Matches the number exactly apart from leading zeros: for 1 it takes "s1" and "s01" but not
// "s10". The character before the prefix may not be a letter or digit, while a letter may follow,
// so "s01e05" still matches.
Regexp seasonTokenRegex(std::string_view prefix, int64_t n) {
  return Regexp::MustCompile("(?i)(?:^|[^a-z0-9])" + QuoteMeta(prefix) + "0*" + std::to_string(n) + "(?:[^0-9]|$)");
}

// Has no boundary on the left, so that the second number in "s01e05e06" is found too.
Regexp episodeTokenRegex(int64_t n) { return Regexp::MustCompile("(?i)E0*" + std::to_string(n) + "(?:[^0-9]|$)"); }

const Regexp& anyEpisodeTag() {
  static const Regexp re = Regexp::MustCompile(R"((?i)e\d{1,3})");
  return re;
}

}  // namespace

// Tries a date first, then the season alone when no episode number is known, then season with
// episode. The second value only tells that the name looks like a pack, so callers must read the
// first one for the match itself.
std::pair<bool, bool> isSeasonEpisodeMatch(std::string_view name, std::string_view season, std::string_view episode) {
  int64_t seasonNum = 0;
  if (auto m = seasonPattern().FindStringSubmatch(season); m.size() > 1) {
    if (auto n = parseWholeNumber(m[1])) seasonNum = *n;
  }
  if (!episode.empty()) {
    auto d = dailyDatePattern().FindStringSubmatch(episode);
    if (d.size() > 3) {
      auto y = parseWholeNumber(d[1]), mo = parseWholeNumber(d[2]), da = parseWholeNumber(d[3]);
      if (y && mo && da) {
        Regexp daily = Regexp::MustCompile("(?i)\\b" + std::to_string(*y) + "[.\\-_/\\s]?" + leftPad(*mo, 2) +
                                           "[.\\-_/\\s]?" + leftPad(*da, 2) + "\\b");
        // A complete date settles the result without looking at the season. Month and day are
        // padded, so 2024, 1 and 15 match "2024 01 15" with one optional separator between the
        // parts.
        return {daily.MatchString(name), false};
      }
    }
  }
  std::vector<int64_t> episodes;
  if (!episode.empty()) {
    for (const auto& m : episodePattern().FindAllStringSubmatch(episode, -1)) {
      if (auto n = parseWholeNumber(m[1])) episodes.push_back(*n);
    }
  }
  std::optional<Regexp> seasonToken;
  if (seasonNum > 0) seasonToken = seasonTokenRegex("S", seasonNum);
  bool episodeTag = anyEpisodeTag().MatchString(name);
  if (episodes.empty()) {
    if (!seasonToken) return {false, false};
    bool m = seasonToken->MatchString(name);
    // For a wanted whole season, "show s01e01" gives {false, true}: the season is right but the
    // episode tag rules out a pack.
    return {m && !episodeTag, m};
  }
  if (!seasonToken) return {false, false};
  // The pack value is true even for another season: "show s02" against S01 gives {false, true}.
  if (!episodeTag) return {seasonToken->MatchString(name), true};
  // One shared episode is enough when the release covers several.
  for (int64_t e : episodes) {
    if (seasonToken->MatchString(name) && episodeTokenRegex(e).MatchString(name)) return {true, false};
  }
  return {false, false};
}

bool isSameSeasonEpisodeResolutionMismatch(std::string_view tracker, std::string_view name, std::string_view season,
                                           std::string_view episode, const api::PreparedMetadata& meta,
                                           std::string_view resolution) {
  return Searches().FilterRulesOf(tracker).episodeResolution &&
         episodeResolutionMismatch(name, season, episode, meta, resolution);
}

// Needs a single TV episode, equal season numbers and an episode tag in the name, which leaves
// packs out. The episode numbers themselves are not compared. S01E07 in 720p against a 1080p
// release of season 1 gives true.
bool episodeResolutionMismatch(std::string_view name, std::string_view season, std::string_view episode,
                               const api::PreparedMetadata& meta, std::string_view resolution) {
  if (meta.TVPack) return false;
  if (!strings::EqualFold(meta.ExternalIDs.Category, "TV")) return false;
  if (strings::TrimSpace(episode).empty() || strings::TrimSpace(resolution).empty()) return false;
  auto [a, okA] = seasonNumber(season);
  auto [b, okB] = seasonNumber(name);
  if (!okA || !okB || a != b) return false;
  if (!episodeTagPattern().MatchString(name)) return false;
  return !strings::Contains(strings::ToLower(name), strings::ToLower(resolution));
}

}  // namespace pomex::trackers::dupechecking
