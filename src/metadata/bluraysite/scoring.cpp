/*
 * Rates a release candidate against the summary of the local disc, then orders the candidates and
 * picks one. scoreCandidate starts from 100 and subtracts the penalties that the disc, video,
 * audio and subtitle scorers return; they all append to one notes list, which ends up in
 * MatchNotes. The scorers rest on small text matchers that lower-case their input and compare
 * substrings or whole words. orderAndSelect only reads finished scores, so scoreCandidate has to
 * run on the candidates before it.
 */
#include "metadata/bluraysite/scoring.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::metadata::bluraysite::internal {

namespace {

// Penalties are points taken off 100. The note texts repeat figures such as "(-5)" and "(-80)" as
// fixed text, so a changed value needs its notes changed as well.
constexpr double kMissingSpecPenalty = 5;
constexpr double kNoLocalBDInfoPenalty = 15;
constexpr double kFormatMismatchPenalty = 50;
constexpr double kGenericDiscPenalty = 5;
// Charged once for the codec and once for the resolution, so a release wrong in both loses 160 and
// ends at zero.
constexpr double kVideoMismatchPenalty = 80;
// Used when the caller gives no positive threshold; at 100, only a candidate without a single
// deduction is selected automatically.
constexpr double kDefaultThreshold = 100;
// Inclusive limit: 258 still counts as low, 259 does not.
constexpr int64_t kLowBitrateKbps = 258;

// Plain, case-sensitive substring search, so callers pass text that is already lower-cased, and
// the words must be lower case too.
bool ContainsAnyOf(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (strings::Contains(s, w)) return true;
  }
  return false;
}

// The upper bounds are exclusive: exactly 25 gives "bd-50" and exactly 66 gives "bd-100". The
// result is lower case because it is searched for in a lower-cased format.
std::string ExpectedBDFormat(double sizeGB) {
  if (sizeGB < 25) return "bd-25";
  if (sizeGB < 50) return "bd-50";
  if (sizeGB < 66) return "bd-66";
  return "bd-100";
}

// Spellings that count as the same thing on either side. In the channel table of audioTrackScore
// the first list is tested against the disc track and the second against the release's line, the
// reverse of what the field names suggest.
struct MatchRow {
  std::initializer_list<std::string_view> candidate;
  std::initializer_list<std::string_view> local;
};

}  // namespace

// Returns the penalty rather than applying it, but may also raise GenericDisc, which is why the
// candidate is not const. An unknown format or disc size costs nothing here; scoreCandidate
// charges for the missing format itself.
double scoreDiscFormat(api::BlurayReleaseCandidate& c, const DiscSummary& bd, std::vector<std::string>& notes) {
  std::string format = strings::ToLower(strings::TrimSpace(c.Specs.Discs.Format));
  if (format.empty() || bd.SizeGB <= 0) return 0;
  std::string expected = ExpectedBDFormat(bd.SizeGB);
  // "bd 50" and "bd50" name the same disc as "bd-50".
  std::string squeezed = strings::ReplaceAll(strings::ReplaceAll(format, " ", ""), "-", "");
  // A substring test, so a count in front does no harm: "2 bd-50" still matches a 45.3 GB disc.
  if (strings::Contains(format, expected) || strings::Contains(squeezed, strings::ReplaceAll(expected, "-", ""))) {
    notes.push_back("disc format matches " + strings::ToUpper(expected));
    return 0;
  }
  // "BD" with no digit names no capacity, so it can't contradict the disc and costs 5 instead of
  // 50. "BD-25" has digits and "multiple discs" lacks "bd", so both fall through to the mismatch.
  if (strings::Contains(format, "bd") && !strings::ContainsAny(format, "0123456789")) {
    c.GenericDisc = true;
    notes.push_back("generic BD format (-5)");
    return kGenericDiscPenalty;
  }
  notes.push_back(Sprintf("disc format mismatch %q vs %s (-50)", c.Specs.Discs.Format, strings::ToUpper(expected)));
  return kFormatMismatchPenalty;
}

// The first row with a word found in the candidate decides alone: "HEVC" against "MPEG-4 AVC
// Video" stops at the second row and fails. Codecs outside the table match if the local text
// contains the candidate's whole text; an empty candidate never matches.
bool codecMatches(std::string_view candidate, std::string_view local) {
  std::string c = strings::ToLower(candidate);
  std::string l = strings::ToLower(local);
  static const MatchRow kRows[] = {
      {{"avc", "h.264"}, {"avc", "h.264"}},
      {{"hevc", "h.265"}, {"hevc", "h.265"}},
      {{"vc-1", "vc1"}, {"vc-1", "vc1"}},
      {{"mpeg-2", "mpeg2"}, {"mpeg-2", "mpeg2"}},
  };
  for (const auto& row : kRows) {
    if (ContainsAnyOf(c, row.candidate)) return ContainsAnyOf(l, row.local);
  }
  return !c.empty() && !l.empty() && strings::Contains(l, c);
}

// Only the height is compared for listed resolutions, so 1080i agrees with 1080p.
bool resolutionMatches(std::string_view candidate, std::string_view local) {
  std::string c = strings::ToLower(candidate);
  std::string l = strings::ToLower(local);
  static const MatchRow kRows[] = {
      {{"2160", "4k"}, {"2160", "4k"}},
      {{"1080"}, {"1080"}},
      {{"720"}, {"720"}},
      {{"480"}, {"480"}},
  };
  for (const auto& row : kRows) {
    if (ContainsAnyOf(c, row.candidate)) return ContainsAnyOf(l, row.local);
  }
  // Reached only when the candidate names no listed height. Unlike a missing codec, a missing
  // resolution counts as agreement.
  if (c.empty() || l.empty()) return true;
  return strings::Contains(l, c);
}

// Compares the first video stream of the disc only. An empty candidate codec is a mismatch here,
// on top of the missing-spec deduction in scoreCandidate.
double scoreVideo(const api::BlurayReleaseCandidate& c, const DiscSummary& bd, std::vector<std::string>& notes) {
  if (bd.Video.empty()) return 0;
  const DiscVideo& local = bd.Video.front();
  double penalty = 0;
  if (codecMatches(c.Specs.Video.Codec, local.Codec)) {
    notes.push_back("video codec matches");
  } else {
    notes.push_back(Sprintf("video codec mismatch %q vs %q (-80)", c.Specs.Video.Codec, local.Codec));
    penalty += kVideoMismatchPenalty;
  }
  if (resolutionMatches(c.Specs.Video.Resolution, local.Resolution)) {
    notes.push_back("resolution matches");
  } else {
    notes.push_back(Sprintf("resolution mismatch %q vs %q (-80)", c.Specs.Video.Resolution, local.Resolution));
    penalty += kVideoMismatchPenalty;
  }
  return penalty;
}

// Reduces a codec name to a token to search for in a release's audio line. "DTS-HD Master Audio"
// shrinks to "dtshdmaster" and gives "dts-hd"; "Opus Audio" is in no row and stays "opus".
std::string normalizeAudioToken(std::string_view codec) {
  std::string s = strings::ToLower(codec);
  for (std::string_view drop : {"audio", " ", "-"}) s = strings::ReplaceAll(s, drop, "");
  // Order matters, as the first hit wins: "dtshd" must precede "dts", and "truehd" must precede
  // "dolby", or the more specific names would never be reached.
  static constexpr std::pair<std::string_view, std::string_view> kTokens[] = {
      {"lpcm", "pcm"}, {"dtshd", "dts-hd"}, {"truehd", "truehd"}, {"dolby", "dolby"}, {"dts", "dts"},
  };
  for (auto [word, token] : kTokens) {
    if (strings::Contains(s, word)) return std::string(token);
  }
  return s;
}

// Returns 0 to 3. The language is a gate: without it nothing else counts. It gives 1 point, a
// codec match raises that to 2, and matching channels add 1, so 2 can mean language plus codec or
// language plus channels.
int audioTrackScore(std::string_view rawLine, const DiscAudio& track) {
  std::string line = strings::ToLower(rawLine);
  std::string language = strings::ToLower(track.Language);
  if (language.empty() || !strings::Contains(line, language)) return 0;
  std::string token = normalizeAudioToken(track.Codec);
  bool codec = (!token.empty() && strings::Contains(line, token));
  // A shared family is enough: a "dts-hd" track also accepts a line that says only "DTS".
  for (std::string_view family : {"dts", "dolby", "truehd"}) {
    codec = codec || (strings::Contains(token, family) && strings::Contains(line, family));
  }
  codec = codec || (strings::Contains(strings::ToLower(track.Atmos), "atmos") && strings::Contains(line, "atmos"));
  int score = codec ? 2 : 1;
  std::string channels = strings::ToLower(track.Channels);
  static const MatchRow kChannels[] = {
      {{"7.1"}, {"7.1"}},
      {{"5.1"}, {"5.1"}},
      {{"2.0"}, {"2.0", "stereo"}},
      {{"1.0"}, {"1.0", "mono"}},
  };
  for (const auto& row : kChannels) {
    if (ContainsAnyOf(channels, row.candidate) && ContainsAnyOf(line, row.local)) {
      ++score;
      break;
    }
  }
  return score;
}

// Accepts an optional sign and reads the leading digits, ignoring what follows them. Text without
// digits is not low, so an unknown bitrate gets no discount in scoreAudio.
bool lowBitrate(std::string_view bitrate) {
  std::string s = strings::ToLower(strings::TrimSpace(bitrate));
  s = std::string(strings::TrimSpace(strings::TrimSuffix(s, "kbps")));
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = i;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  if (digits == i) return false;
  std::string number = s.substr(0, digits);
  // Very long digit runs are far above the limit.
  if (digits - i > 12) return number[0] == '-';
  return std::stoll(number) <= kLowBitrateKbps;
}

double scoreAudio(const api::BlurayReleaseCandidate& c, const DiscSummary& bd, std::vector<std::string>& notes) {
  if (bd.Audio.empty()) return 0;
  if (c.Specs.Audio.empty()) return kMissingSpecPenalty;
  std::vector<std::string> remaining = c.Specs.Audio;
  int full = 0, partial = 0, missing = 0, lowMissing = 0;
  // Greedy pairing in disc order: each track takes its best remaining line, the earliest on a tie,
  // and removes it so that no line serves two tracks.
  for (size_t t = 0; t < bd.Audio.size(); ++t) {
    int best = 0;
    size_t bestLine = 0;
    for (size_t i = 0; i < remaining.size(); ++i) {
      int s = audioTrackScore(remaining[i], bd.Audio[t]);
      if (s > best) {
        best = s;
        bestLine = i;
      }
    }
    if (best >= 3) {
      remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(bestLine));
      ++full;
    } else if (best == 2) {
      remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(bestLine));
      // A best score of 1, language alone, ends in the branch below. The line is not consumed, so
      // it may serve a later track or else count as extra.
      ++partial;
    } else {
      ++missing;
      // The first track never gets the low-bitrate discount, whatever its bitrate.
      if (t > 0 && lowBitrate(bd.Audio[t].Bitrate)) ++lowMissing;
    }
  }
  double penalty = 0;
  const size_t n = bd.Audio.size();
  if (static_cast<size_t>(full) == n) {
    penalty = 0;
  } else if (n == 1) {
    // A lone track weighs double: 5 if partial and 10 if missing, against 2.5 and 5 among several
    // tracks.
    penalty = partial == 1 ? 5 : 10;
  } else {
    penalty = 2.5 * partial + 5.0 * (missing - lowMissing) + 2.5 * lowMissing;
  }
  penalty += 5.0 * static_cast<double>(remaining.size());
  notes.push_back(Sprintf("audio full=%d partial=%d missing=%d extra=%d (-%.1f)", full, partial, missing,
                          static_cast<int64_t>(remaining.size()), penalty));
  return penalty;
}

// Keeps letters and digits, and turns each run of other characters between them into one blank.
// The blank is held back until another letter or digit follows, so none appears at either end.
std::string normalizeSubtitle(std::string_view text) {
  std::string lower = strings::ToLower(strings::TrimSpace(text));
  std::string out;
  bool pendingBlank = false;
  for (size_t i = 0; i < lower.size();) {
    strings::DecodedRune d = strings::DecodeRune(std::string_view(lower).substr(i));
    if (strings::IsLetter(d.rune) || strings::IsDigit(d.rune)) {
      if (pendingBlank) out.push_back(' ');
      pendingBlank = false;
      out.append(lower, i, static_cast<size_t>(d.size));
    } else if (!out.empty()) {
      pendingBlank = true;
    }
    i += static_cast<size_t>(d.size);
  }
  return out;
}

// Compares words regardless of order but with their counts, so "Chinese (Traditional)" equals
// "Traditional Chinese" while "English" differs from "English SDH".
bool subtitlesMatch(std::string_view a, std::string_view b) {
  std::string na = normalizeSubtitle(a);
  std::string nb = normalizeSubtitle(b);
  if (na.empty() || nb.empty()) return false;
  if (na == nb) return true;
  std::vector<std::string> wa = strings::Split(na, " ");
  std::vector<std::string> wb = strings::Split(nb, " ");
  if (wa.empty() || wa.size() != wb.size()) return false;
  std::map<std::string, int> counts;
  for (auto& w : wa) ++counts[w];
  for (auto& w : wb) --counts[w];
  return std::all_of(counts.begin(), counts.end(), [](const auto& kv) { return kv.second == 0; });
}

double scoreSubtitles(const api::BlurayReleaseCandidate& c, const DiscSummary& bd, std::vector<std::string>& notes) {
  if (bd.Subtitles.empty()) return 0;
  if (c.Specs.Subtitles.empty()) return kMissingSpecPenalty;
  std::vector<std::string> remaining = c.Specs.Subtitles;
  int64_t matches = 0;
  for (const std::string& local : bd.Subtitles) {
    if (normalizeSubtitle(local).empty()) continue;
    auto it = std::find_if(remaining.begin(), remaining.end(),
                           [&](const std::string& entry) { return subtitlesMatch(local, entry); });
    if (it != remaining.end()) {
      remaining.erase(it);
      ++matches;
    }
  }
  // Taken from the full list, so a local entry skipped above for having no letters or digits still
  // counts as missing.
  int64_t missing = static_cast<int64_t>(bd.Subtitles.size()) - matches;
  double penalty = 5.0 * static_cast<double>(missing);
  if (bd.Subtitles.size() == 1 && matches == 0) penalty = 10;
  penalty += 5.0 * static_cast<double>(remaining.size());
  notes.push_back(Sprintf("subtitles matched=%d missing=%d extra=%d (-%.1f)", matches, missing,
                          static_cast<int64_t>(remaining.size()), penalty));
  return penalty;
}

void scoreCandidate(api::BlurayReleaseCandidate& c, const DiscSummary* bd) {
  double score = 100;
  std::vector<std::string> notes;
  // These notes are added before those of the scorers, so they come first in MatchNotes.
  auto missingSpec = [&](bool missing, const char* note) {
    if (!missing) return;
    c.SpecsMissing = true;
    notes.push_back(note);
    score -= kMissingSpecPenalty;
  };
  missingSpec(c.Specs.Video.Codec.empty(), "missing video specs (-5)");
  missingSpec(c.Specs.Audio.empty(), "missing audio specs (-5)");
  missingSpec(bd != nullptr && !bd->Subtitles.empty() && c.Specs.Subtitles.empty(), "missing subtitle specs (-5)");
  missingSpec(c.Specs.Discs.Format.empty(), "missing disc specs (-5)");
  if (bd != nullptr) {
    score -= scoreDiscFormat(c, *bd, notes);
    score -= scoreVideo(c, *bd, notes);
    score -= scoreAudio(c, *bd, notes);
    score -= scoreSubtitles(c, *bd, notes);
  } else {
    notes.push_back("local BDInfo unavailable (-15)");
    score -= kNoLocalBDInfoPenalty;
  }
  // Deductions can exceed 100, so the score is held at zero.
  c.Score = score < 0 ? 0 : score;
  c.MatchNotes = std::move(notes);
}

// Equal scores are ordered by title, and equal titles keep their incoming order. A single
// candidate, or none, is judged by SingleThreshold instead of ScoreThreshold.
void orderAndSelect(api::BlurayMetadata& record, const LookupInput& input) {
  auto& list = record.Candidates;
  std::stable_sort(list.begin(), list.end(),
                   [](const api::BlurayReleaseCandidate& a, const api::BlurayReleaseCandidate& b) {
                     if (a.Score != b.Score) return a.Score > b.Score;
                     return a.Title < b.Title;
                   });
  double threshold = list.size() > 1 ? input.ScoreThreshold : input.SingleThreshold;
  if (threshold <= 0) threshold = kDefaultThreshold;
  record.Threshold = threshold;
  record.BestScore = list.empty() ? 0 : list.front().Score;
  if (list.empty()) return;
  std::string selected(strings::TrimSpace(input.SelectedReleaseID));
  // A manual choice ignores the threshold. If SelectCandidate returns false for that id, the
  // automatic choice below applies.
  if (!selected.empty() && record.SelectCandidate(selected, false, "manual")) return;
  if (list.front().Score >= threshold) {
    record.SelectCandidate(list.front().ReleaseID, true, "score");
    return;
  }
  record.SelectionReason = Sprintf("best score %.1f below threshold %.1f", list.front().Score, threshold);
}

}  // namespace pomex::metadata::bluraysite::internal
