/*
 * Reads season and episode numbers out of paths with regular expressions. AnalyzeSeasonPack drives
 * the rest: it takes the season from the first file's folder, or else from a few file names, then
 * collects episode numbers from the video files and compares them with the run from 1 to the
 * highest. Zero stands for "not found" throughout, so season 0 and episode 0 are treated as
 * absent. The patterns are compiled once, on first use, and shared by later calls.
 */
#include "halyn/torrent/season_pack.h"

#include <charconv>
#include <filesystem>
#include <set>
#include <string>

#include "base/regex.h"
#include "base/strings.h"

namespace pomex::halyn::torrent {

namespace {

// Maximum files whose names are read for a season when the folder gives none.
constexpr size_t kSeasonProbeFiles = 5;

// Order matters, since detectSeasonNumber stops at the first pattern that matches. They are
// searched in the whole path, so a folder further up can give the season. "Show.S02.1080p" gets
// past the first six and is caught by the seventh.
const std::vector<Regexp>& SeasonPatterns() {
  static const std::vector<Regexp> patterns = {
      Regexp::MustCompile(R"((?i)\.S(\d{1,2})(?:\.|-|_|\s)Complete)"),
      Regexp::MustCompile(R"((?i)\.Season\.(\d{1,2})\.)"),
      Regexp::MustCompile(R"((?i)\.S(\d{1,2})(?:\.|-|_|\s)*$)"),
      Regexp::MustCompile(R"((?i)[-_\s]S(\d{1,2})[-_\s])"),
      Regexp::MustCompile(R"((?i)[/\\]Season\s*(\d{1,2})[/\\])"),
      Regexp::MustCompile(R"((?i)[/\\]S(\d{1,2})[/\\])"),
      Regexp::MustCompile(R"((?i)\.S(\d{1,2})\.(?:\d+p|Complete|COMPLETE))"),
      Regexp::MustCompile(R"((?i)Season\s*(\d{1,2})(?:[/\\]|$))"),
      Regexp::MustCompile(R"((?i)\.S(\d{1,2})$)"),
  };
  return patterns;
}

const Regexp& EpisodePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)S\d{1,2}E(\d{1,3}))");
  return re;
}
// Accepts S01E01-E03, S01E01-03 and S01E01E02; the two groups are the first and last episode.
const Regexp& MultiEpisodePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)S\d{1,2}E(\d{1,3})(?:-E?|E)(\d{1,3}))");
  return re;
}
const Regexp& SeasonInNamePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)S(\d{1,2}))");
  return re;
}

// True only if the whole string is a number that fits an int. On false, out may already hold a
// leading number, so callers reset it or discard it.
bool Atoi(std::string_view s, int& out) {
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

std::string FileBaseName(std::string_view path) { return std::filesystem::path(path).filename().string(); }

bool IsVideoEnding(std::string_view base) {
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The ending keeps its dot, as the entries of kSeasonPackVideoEndings do, and is lowered so that
  // .MKV counts as well.
  std::string ext = strings::ToLower(base.substr(dot));
  for (std::string_view e : kSeasonPackVideoEndings) {
    if (ext == e) return true;
  }
  return false;
}

}  // namespace

int detectSeasonNumber(std::string_view folder_path) {
  for (const Regexp& re : SeasonPatterns()) {
    std::vector<std::string> m = re.FindStringSubmatch(folder_path);
    if (m.size() < 2) continue;
    int n = 0;
    if (Atoi(m[1], n)) return n;
    // A match whose number cannot be read ends the search; later patterns are not tried.
    return 0;
  }
  return 0;
}

std::pair<int, int> extractSeasonEpisode(std::string_view file_name) {
  int season = 0;
  int episode = 0;
  // Season and episode are searched separately, so a name with only S03 still gives {3, 0}.
  std::vector<std::string> em = EpisodePattern().FindStringSubmatch(file_name);
  if (em.size() >= 2 && !Atoi(em[1], episode)) episode = 0;
  std::vector<std::string> sm = SeasonInNamePattern().FindStringSubmatch(file_name);
  if (sm.size() >= 2 && !Atoi(sm[1], season)) season = 0;
  return {season, episode};
}

std::vector<int> extractMultiEpisodes(std::string_view file_name) {
  std::vector<std::string> m = MultiEpisodePattern().FindStringSubmatch(file_name);
  if (m.size() < 3) return {};
  int first = 0;
  int last = 0;
  // A range that runs backwards, such as E05-E03, gives an empty list, and AnalyzeSeasonPack then
  // falls back to the single episode 5.
  if (!Atoi(m[1], first) || !Atoi(m[2], last) || last < first) return {};
  std::vector<int> out;
  for (int e = first; e <= last; ++e) out.push_back(e);
  return out;
}

SeasonPackInfo AnalyzeSeasonPack(const std::vector<fileEntry>& files) {
  SeasonPackInfo info;
  if (files.empty()) return info;
  int season = detectSeasonNumber(std::filesystem::path(files[0].path).parent_path().string());
  // A single file must get its season from the folder; names are probed only when there are at
  // least two files. The probe takes the first five entries of any type, not just videos.
  if (season == 0 && files.size() >= 2) {
    for (size_t i = 0; i < files.size() && i < kSeasonProbeFiles; ++i) {
      int s = extractSeasonEpisode(FileBaseName(files[i].path)).first;
      if (s > 0) {
        season = s;
        break;
      }
    }
  }
  // Without a season the result stays at its defaults, so VideoFileCount is 0 even when videos are
  // present.
  if (season == 0) return info;
  info.Season = season;
  // The set drops duplicates, such as two files of one episode, and keeps the numbers ascending
  // for the lists below.
  std::set<int> episodes;
  for (const fileEntry& f : files) {
    std::string base = FileBaseName(f.path);
    if (!IsVideoEnding(base)) continue;
    ++info.VideoFileCount;
    std::vector<int> multi = extractMultiEpisodes(base);
    if (!multi.empty()) {
      for (int e : multi) {
        if (e <= 0) continue;
        episodes.insert(e);
        if (e > info.MaxEpisode) info.MaxEpisode = e;
      }
      // The range already includes the first episode, which is all that the single-episode search
      // would find.
      continue;
    }
    int e = extractSeasonEpisode(base).second;
    if (e > 0) {
      episodes.insert(e);
      if (e > info.MaxEpisode) info.MaxEpisode = e;
    }
  }
  info.Episodes.assign(episodes.begin(), episodes.end());
  // Counts distinct episodes, not files: one file named S01E01-E02 is enough, and two copies of
  // S01E01 are not.
  info.IsSeasonPack = info.Episodes.size() > 1;
  if (info.MaxEpisode <= 0 || !info.IsSeasonPack) return info;
  for (int e = 1; e <= info.MaxEpisode; ++e) {
    if (!episodes.contains(e)) info.MissingEpisodes.push_back(e);
  }
  // Episodes are distinct and lie within 1..MaxEpisode, so a smaller count means a gap. Episodes
  // 1, 2 and 5 give 3 < 5, with 3 and 4 missing. Episodes after the highest one found cannot be
  // noticed.
  info.IsSuspicious = static_cast<int>(info.Episodes.size()) < info.MaxEpisode;
  return info;
}

}  // namespace pomex::halyn::torrent
