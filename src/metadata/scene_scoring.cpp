// Scene candidates scored on the words of their names against what the record knows.
#include "metadata/scene_scoring.h"

#include <charconv>
#include <set>

#include "base/regex.h"
#include "base/strings.h"

namespace pomex::metadata {
namespace {

using wordSet = std::set<std::string, std::less<>>;

const std::vector<std::string_view> kSceneResolutions = {"8640p", "4320p", "2160p", "1440p", "1080p", "1080i",
                                                         "720p",  "576p",  "576i",  "480p",  "480i"};
// Whole lower-case words as sceneWords yields them. Words not listed here, such as "proper",
// neither score nor cause a mismatch in scoreEditions.
const std::vector<std::string_view> kSceneEditionWords = {"extended", "unrated",  "directors",     "director",
                                                          "remastered", "theatrical", "uncut",     "imax",
                                                          "ultimate", "redux",    "despecialized", "criterion", "noir"};
const wordSet kSceneForeignWords = {"german",   "french", "italian", "spanish", "dutch",   "danish", "swedish",
                                    "norwegian", "finnish", "polish", "czech",   "hungarian", "portuguese",
                                    "russian",  "korean", "japanese", "chinese", "hindi",   "nordic", "multi",
                                    "dual",     "vff",    "vfq",     "truefrench", "subbed", "dubbed"};

// "Film.2019.1080p.BluRay.x264-GRP" gives film, 2019, 1080p, bluray, x264 and grp. Dots split as
// well, so "H.264" becomes the two words h and 264.
std::vector<std::string> sceneWords(std::string_view text) {
  static const Regexp sep = Regexp::MustCompile(R"([.\s_\-]+)");
  std::vector<std::string> out;
  for (const auto& w : sep.Split(strings::ToLower(text), -1)) {
    std::string_view t = strings::TrimSpace(w);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

wordSet sceneTokens(std::string_view name) {
  auto words = sceneWords(name);
  return wordSet(words.begin(), words.end());
}

// Searches for substrings, not words, and in list order: a text holding both 2160p and 1080p
// yields 2160p wherever they stand.
std::string scanSceneResolution(std::string_view text) {
  std::string lower = strings::ToLower(text);
  for (auto r : kSceneResolutions) {
    if (strings::Contains(lower, r)) return std::string(r);
  }
  return "";
}

// Reads exactly four characters: "2019-05-01" gives 2019, while "20x9" stops early and gives 0.
// The length check keeps the read inside the text, and y > 0 turns away a signed prefix such as
// "-201".
int64_t parseSceneYearPrefix(std::string_view date) {
  std::string_view t = strings::TrimSpace(date);
  if (t.size() <= 3) return 0;
  int64_t y = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + 4, y);
  return ec == std::errc() && p == t.data() + 4 && y > 0 ? y : 0;
}

std::string withoutLeadingDash(std::string_view s) {
  std::string_view t = strings::TrimSpace(s);
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  return std::string(t);
}

// Takes what follows the last dash, so "Film.2019-GRP" gives "GRP". A name without a dash has no
// group and cannot match one.
std::string sceneReleaseGroup(std::string_view name) {
  std::string_view t = strings::TrimSpace(name);
  size_t dash = t.rfind('-');
  if (dash == std::string_view::npos) return "";
  return std::string(strings::TrimSpace(t.substr(dash + 1)));
}

std::string sceneSource(const api::PreparedMetadata& m) {
  if (const auto& o = m.ReleaseNameOverrides.Source; o && !strings::TrimSpace(*o).empty()) {
    return std::string(strings::TrimSpace(*o));
  }
  for (const std::string* s : {&m.Source, &m.Release.Source}) {
    if (!strings::TrimSpace(*s).empty()) return std::string(strings::TrimSpace(*s));
  }
  return "";
}

// The entries are scored one by one, so a codec present in both the parsed list and VideoEncode
// earns a point for each.
std::vector<std::string> sceneCodecs(const api::PreparedMetadata& m) {
  std::vector<std::string> out = m.Release.Codec;
  out.push_back(m.VideoEncode);
  out.push_back(m.VideoCodec);
  return out;
}

// The first non-blank source replaces the later ones; editions from different places are not
// merged.
std::vector<std::string> sceneEditions(const api::PreparedMetadata& m) {
  if (const auto& o = m.ReleaseNameOverrides.Edition; o && !strings::TrimSpace(*o).empty()) return {*o};
  if (!strings::TrimSpace(m.Edition).empty()) return {m.Edition};
  return m.Release.Edition;
}

// Gives one point at most, however many words agree: "WEB-DL" against a name with both web and dl
// still scores 1.
int scoreTokenField(std::string_view value, const wordSet& words) {
  for (const auto& w : sceneWords(strings::TrimSpace(value))) {
    if (words.contains(w)) return 1;
  }
  return 0;
}

// A shared edition word adds 2, one found only in the candidate costs 2, and one found only in the
// release costs 1. The flag weighs more than the number, since scoreSceneCandidate rejects a
// candidate on any one-sided word.
std::pair<int, bool> scoreEditions(const std::vector<std::string>& editions, const wordSet& words) {
  wordSet release;
  for (const auto& e : editions) {
    for (auto& w : sceneWords(e)) release.insert(std::move(w));
  }
  int score = 0;
  bool mismatch = false;
  for (auto word : kSceneEditionWords) {
    bool inCandidate = words.contains(word), inRelease = release.contains(word);
    if (inCandidate && inRelease) {
      score += 2;
    } else if (inCandidate) {
      score -= 2;
      mismatch = true;
    } else if (inRelease) {
      score -= 1;
      mismatch = true;
    }
  }
  return {score, mismatch};
}

}  // namespace

// An override is lower-cased but not checked against the known list, so " 720P " returns "720p".
// The local reference name is scanned last, after the record's own texts.
std::string sceneResolution(std::string_view reference, const api::PreparedMetadata& m) {
  if (const auto& o = m.ReleaseNameOverrides.Resolution; o && !strings::TrimSpace(*o).empty()) {
    return strings::ToLower(strings::TrimSpace(*o));
  }
  for (std::string_view t : {std::string_view(m.Release.Resolution), std::string_view(m.ReleaseNameNoTag),
                             std::string_view(m.ReleaseNameClean), std::string_view(m.ReleaseName), reference}) {
    if (auto r = scanSceneResolution(t); !r.empty()) return r;
  }
  return "";
}

// The first value of at least 1 wins, so zero means unknown throughout. The TVmaze premiere date
// is consulted only when the others give nothing.
int64_t sceneYear(const api::PreparedMetadata& m) {
  const auto& em = m.ExternalMetadata;
  for (int64_t y : {m.ReleaseNameOverrides.ManualYear.value_or(0), m.Release.Year, m.ArrYear,
                    em.TMDB ? em.TMDB->Year : 0, em.IMDB ? em.IMDB->Year : 0, em.TVDB ? em.TVDB->Year : 0}) {
    if (y >= 1) return y;
  }
  return em.TVmaze ? parseSceneYearPrefix(em.TVmaze->Premiered) : 0;
}

// An override that is present wins even when empty. It then returns "", which switches off the
// group requirement in scoreSceneCandidate.
std::string sceneGroup(const api::PreparedMetadata& m) {
  if (const auto& o = m.ReleaseNameOverrides.Tag) return withoutLeadingDash(*o);
  if (auto t = withoutLeadingDash(m.Tag); !t.empty()) return t;
  return std::string(strings::TrimSpace(m.Release.Group));
}

// One non-English entry is enough: {"English", "German"} is foreign. English alone settles it the
// other way, even if the name says MULTi. The words of the reference count only when no language
// is given.
bool releaseLooksForeign(std::string_view reference, const api::PreparedMetadata& m) {
  bool english = false;
  for (const auto& raw : m.Release.Language) {
    std::string l = strings::ToLower(strings::TrimSpace(raw));
    if (l.empty()) continue;
    if (l != "english" && l != "en") return true;
    english = true;
  }
  if (english) return false;
  for (const auto& w : sceneWords(reference)) {
    if (kSceneForeignWords.contains(w)) return true;
  }
  return false;
}

// Resolution, year and group weigh 3 each, source and codecs 1 per matching field. A 2019 1080p
// BluRay x264 record from GRP against "Film.2019.1080p.BluRay.x264-GRP" scores 3 + 3 + 3 + 1 + 1 =
// 11.
std::pair<int, bool> scoreSceneCandidate(std::string_view resolution, bool releaseForeign,
                                         const api::PreparedMetadata& m, const sceneCandidate& c) {
  auto words = sceneTokens(c.Release);
  int score = 0;
  // The words are lower case and compared exactly, so the caller must pass a lower-case
  // resolution, as sceneResolution returns it.
  bool resolutionMatch = !resolution.empty() && words.contains(resolution);
  int64_t year = sceneYear(m);
  bool yearMatch = year > 0 && words.contains(std::to_string(year));
  std::string group = sceneGroup(m);
  bool groupMatch = !group.empty() && strings::EqualFold(group, sceneReleaseGroup(c.Release));
  score += resolutionMatch ? 3 : 0;
  score += yearMatch ? 3 : 0;
  score += groupMatch ? 3 : 0;
  score += scoreTokenField(sceneSource(m), words);
  for (const auto& codec : sceneCodecs(m)) score += scoreTokenField(codec, words);
  auto [editionScore, mismatch] = scoreEditions(sceneEditions(m), words);
  score += editionScore;
  bool foreign = strings::EqualFold(strings::TrimSpace(c.IsForeign), "yes");
  if (foreign) score += releaseForeign ? 1 : -3;
  int matches = int(resolutionMatch) + int(yearMatch) + int(groupMatch);
  // Validity is separate from the score. A known resolution or group must agree, and two of the
  // three main facts must match. With neither resolution nor group known, the year gives just one
  // match and nothing is valid.
  bool valid = (resolution.empty() || resolutionMatch) && matches >= 2 && (group.empty() || groupMatch) &&
               (!foreign || releaseForeign) && !mismatch;
  return {score, valid};
}

sceneChoice bestSceneCandidate(std::string_view reference, const std::vector<sceneCandidate>& candidates,
                               const api::PreparedMetadata& m) {
  std::string resolution = sceneResolution(reference, m);
  bool foreign = releaseLooksForeign(reference, m);
  sceneChoice best;
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto [score, valid] = scoreSceneCandidate(resolution, foreign, m, candidates[i]);
    if (!valid) continue;
    // Strictly greater, so that the earlier candidate wins a tie.
    if (!best.Index || score > best.Score) {
      best.Index = i;
      best.Score = score;
    }
  }
  return best;
}

}  // namespace pomex::metadata
