/*
 * Reads season, episode, air date and absolute number out of release names with regular
 * expressions. Extract gathers at most two names, the base names of path and of the record's
 * VideoPath, and runs the same parses over each in turn, so an earlier name wins over a later one.
 * The record's Release numbers and then the absolute number fill what is still 0. The pack
 * decision comes last, because it clears the episode fields those steps may have set. The parses
 * share one set of patterns, compiled on first use, and keep no other state.
 */
#include "metadata/seasonep/seasonep.h"

#include <charconv>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/regex.h"
#include "base/strings.h"
#include "metadata/seasonep/seasonep_internal.h"
#include "pathutil/pathutil.h"

namespace pomex::metadata::seasonep {
namespace {

const std::set<std::string, std::less<>>& videoExtensions() {
  static const std::set<std::string, std::less<>> exts = {".mkv", ".mp4", ".avi", ".mov", ".wmv", ".webm",
                                                           ".ts",  ".m2ts", ".m2v", ".mpg", ".mpeg"};
  return exts;
}

struct Patterns {
  // Separators may stand between the parts, but each further episode needs its own E: S01E05-E06
  // matches whole, while S01E05-06 matches only as far as S01E05.
  Regexp seasonEpisode = Regexp::MustCompile(R"((?i)\bS(\d{1,2})[ ._-]*E(\d{1,3}(?:[ ._-]*E\d{1,3})*)\b)");
  Regexp episodeToken = Regexp::MustCompile(R"((?i)E(\d{1,3}))");
  Regexp episodeRange = Regexp::MustCompile(R"((?i)E\d{1,3}\s*[-+&]\s*(?:E)?\d{1,3})");
  Regexp cross = Regexp::MustCompile(R"((?i)\b(\d{1,2})x(\d{2,3})\b)");
  // The closing word boundary keeps this off S02E03, as there is none between 2 and E; S02.1080p
  // does match.
  Regexp seasonToken = Regexp::MustCompile(R"((?i)\bS(\d{1,2})\b)");
  Regexp seasonWord = Regexp::MustCompile(R"((?i)\b(?:season|series)\s*(\d+)\b)");
  Regexp episodeOnly = Regexp::MustCompile(R"((?i)\bE(\d{2,3})\b)");
  Regexp date = Regexp::MustCompile(R"(\b(19\d{2}|20\d{2})[.-](\d{2})[.-](\d{2})\b)");
  Regexp resolutionSuffix = Regexp::MustCompile(R"((?i)(?:\s-\s)?(\d{1,4})(?:v\d+)?\s*\((?:\d+[pi])\))");
  Regexp episodeWord = Regexp::MustCompile(R"((?i)\b(?:ep|episode)\s*([0-9]{1,4})\b)");
  // A match consumes the separator on both sides, so of two numbers split by a single space only
  // the first is seen.
  Regexp bareNumber = Regexp::MustCompile(R"((?:^|[\s._-])(\d{1,4})(?:$|[\s._-]))");
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Every captured number reads this way; what is not a decimal integer reads as 0.
int64_t readNumber(std::string_view text) {
  text = strings::TrimSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Overflow shows in ec and trailing text in end, so a 20-digit number gives 0 and never a
  // partial value. Callers can then treat 0 as "no number".
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return n;
}

// The first match of re whose group 1 reads above 0.
int64_t firstPositive(const Regexp& re, std::string_view text) {
  for (const auto& m : re.FindAllStringSubmatch(text, -1)) {
    if (int64_t n = readNumber(m[1]); n > 0) return n;
  }
  return 0;
}

// The upper bound already rules out a free-standing 720 or 1080; 360 and 480 lie inside the range
// and need their own exclusion.
bool anotherAnimeNumber(int64_t n) { return n >= 1 && n <= 500 && n != 360 && n != 480; }

bool leapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Path goes first, which gives its name priority in Extract. A video with the same base name adds
// nothing and is dropped.
std::vector<std::string> buildCandidates(std::string_view path, const api::PreparedMetadata& meta) {
  std::vector<std::string> out;
  for (std::string_view source : {path, std::string_view(meta.VideoPath)}) {
    std::string_view trimmed = strings::TrimSpace(source);
    if (trimmed.empty()) continue;
    std::string name = pathutil::Base(trimmed);
    if (name.empty() || name == "." || name == "/") continue;
    bool seen = false;
    for (const auto& c : out) seen = seen || c == name;
    if (!seen) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

namespace internal {

// Only the first match counts, and season 0 rejects it without trying a later one. Episode 0 does
// not: S01E00 gives found with season 1 and episode 0.
SeasonEpisode parseSeasonEpisode(std::string_view text) {
  const auto& p = patterns();
  auto m = p.seasonEpisode.FindStringSubmatch(text);
  if (m.empty()) return {};
  int64_t season = readNumber(m[1]);
  if (season == 0) return {};
  std::vector<int64_t> kept;
  for (const auto& token : p.episodeToken.FindAllStringSubmatch(m[0], -1)) {
    // Zeros are dropped before counting, so S01E00E05 is the single episode 5, not a pair.
    if (int64_t n = readNumber(token[1]); n > 0) kept.push_back(n);
  }
  SeasonEpisode out;
  out.found = true;
  out.season = season;
  // The first episode must be read before kept is moved away on the next line.
  out.episode = kept.empty() ? 0 : kept.front();
  if (kept.size() >= 2) out.episodes = std::move(kept);
  return out;
}

// Unlike the S01E05 form, an episode of 0 means no match here, so 1x00 gives nothing.
SeasonEpisode parseAltSeasonEpisode(std::string_view text) {
  auto m = patterns().cross.FindStringSubmatch(text);
  if (m.empty()) return {};
  int64_t season = readNumber(m[1]), episode = readNumber(m[2]);
  if (season == 0 || episode == 0) return {};
  return SeasonEpisode{true, season, episode, {}};
}

int64_t parseSeasonOnly(std::string_view text) {
  const auto& p = patterns();
  if (int64_t n = firstPositive(p.seasonToken, text); n > 0) return n;
  return firstPositive(p.seasonWord, text);
}

int64_t parseEpisodeOnly(std::string_view text) { return firstPositive(patterns().episodeOnly, text); }

std::string parseDailyDate(std::string_view text) {
  auto m = patterns().date.FindStringSubmatch(text);
  if (m.empty()) return "";
  int64_t year = readNumber(m[1]), month = readNumber(m[2]), day = readNumber(m[3]);
  static constexpr int64_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // This must precede the table lookup below, where month - 1 is the index.
  if (month < 1 || month > 12 || day < 1) return "";
  int64_t days = kMonthDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
  if (day > days) return "";
  return m[1] + "-" + m[2] + "-" + m[3];
}

// Tries the strongest hint first. A number before a bracketed resolution, as in 12v2 (720p), is
// taken without the range check; a number after "ep" or "episode" must pass it. Loose numbers
// count only when the name has square brackets, so "Show 07 720p" gives 0.
int64_t parseAnimeAbsolute(std::string_view text) {
  const auto& p = patterns();
  if (int64_t n = firstPositive(p.resolutionSuffix, text); n > 0) return n;
  if (auto m = p.episodeWord.FindStringSubmatch(text); !m.empty()) {
    if (int64_t n = readNumber(m[1]); anotherAnimeNumber(n)) return n;
  }
  if (strings::Contains(text, "[") && strings::Contains(text, "]")) {
    for (const auto& m : p.bareNumber.FindAllStringSubmatch(text, -1)) {
      if (int64_t n = readNumber(m[1]); anotherAnimeNumber(n)) return n;
    }
  }
  return 0;
}

bool hasExplicitSingleEpisodeToken(std::string_view text) {
  text = strings::TrimSpace(text);
  if (text.empty()) return false;
  // The range test has to come first: parseSeasonEpisode reads S01E05-06 as the lone episode 5,
  // which would pass as a single one.
  if (patterns().episodeRange.MatchString(text)) return false;
  SeasonEpisode se = parseSeasonEpisode(text);
  if (se.season > 0 && se.episode > 0) return se.episodes.empty();
  if (parseAltSeasonEpisode(text).found) return true;
  return parseEpisodeOnly(text) > 0;
}

bool hasMultipleVideos(std::string_view path, const std::vector<std::string>& fileList) {
  // Two listed files are enough, whatever their type, and the disk is not touched. A shorter list
  // falls through to reading the folder itself.
  if (fileList.size() > 1) return true;
  std::string_view trimmed = strings::TrimSpace(path);
  if (trimmed.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir{std::string(trimmed)};
  if (!fs::is_directory(dir, ec)) return false;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  int videos = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code typeErr;
    // Without this, a subfolder called Extras.mkv would count as a video. Subfolders are not
    // entered.
    if (it->is_directory(typeErr)) continue;
    std::string name = it->path().filename().string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    if (videoExtensions().contains(strings::ToLower(std::string_view(name).substr(dot))) && ++videos >= 2) {
      return true;
    }
  }
  return false;
}

}  // namespace internal

ExtractResult Extract(std::string_view path, const api::PreparedMetadata& meta) {
  using namespace internal;
  std::vector<std::string> candidates = buildCandidates(path, meta);
  std::string firstName = candidates.empty() ? std::string() : candidates.front();
  // Only the first name can protect a release from being called a pack; an episode number in the
  // video's name cannot.
  bool explicitSingle = hasExplicitSingleEpisodeToken(firstName);
  bool multipleVideos = hasMultipleVideos(path, meta.FileList);

  ExtractResult r;
  bool seasonOnly = false;
  for (const auto& name : candidates) {
    if (r.DailyDate.empty()) r.DailyDate = parseDailyDate(name);
    if (r.Season == 0 && r.Episode == 0) {
      if (SeasonEpisode se = parseSeasonEpisode(name); se.found) {
        r.Season = se.season;
        r.Episode = se.episode;
        if (!se.episodes.empty()) r.Episodes = std::move(se.episodes);
      }
    }
    if (r.Season == 0 && r.Episode == 0) {
      if (SeasonEpisode se = parseAltSeasonEpisode(name); se.found) {
        r.Season = se.season;
        r.Episode = se.episode;
      }
    }
    // Runs after both paired forms, so seasonOnly is set only when neither gave a season.
    if (r.Season == 0) {
      if (int64_t s = parseSeasonOnly(name); s > 0) {
        r.Season = s;
        seasonOnly = true;
      }
    }
    // Catches an episode standing apart from its season: Show.S01.Part.E05 gets season 1 above and
    // episode 5 here. A lone E05 with no season is ignored.
    if (r.Episode == 0 && r.Season > 0) {
      if (int64_t e = parseEpisodeOnly(name); e > 0) r.Episode = e;
    }
    if (r.Absolute == 0) r.Absolute = parseAnimeAbsolute(name);
  }
  if (r.Season == 0 && meta.Release.Season > 0) r.Season = meta.Release.Season;
  if (r.Episode == 0 && meta.Release.Episode > 0) r.Episode = meta.Release.Episode;
  // Comes after the record, so Release.Episode wins over an absolute number.
  if (r.Episode == 0 && r.Absolute > 0) r.Episode = r.Absolute;
  // A season without an episode, or several videos, makes a pack unless the name states one
  // episode. Season, DailyDate and Absolute survive.
  if ((seasonOnly || multipleVideos) && !explicitSingle) {
    r.TVPack = true;
    r.Episode = 0;
    r.Episodes.clear();
  }
  return r;
}

}  // namespace pomex::metadata::seasonep
