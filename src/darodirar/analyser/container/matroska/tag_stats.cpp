/*
 * Converts the statistics text of one track's tags into numbers and combines such records from
 * different places. parseMatroskaTagStats first decides from the writing date whether the numbers
 * still describe the file: fresh ones fill the typed fields, stale ones survive only as text in
 * extras. Each number has a flag beside it, because 0 alone does not tell whether a value was
 * read. The merge functions join records by track UID, and the completeness tests then check
 * whether each video, audio and text stream has enough.
 */
#include "darodirar/analyser/container/matroska/tag_stats.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/strings.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// Digits beyond the ninth still count in the value but not in the reported precision.
constexpr int kMaxDurationPrecision = 9;

// Missing and blank entries both come back empty, so callers need a single test. Trailing NULs go
// before the trim, since spaces may stand in front of them.
std::string valueAt(const std::map<std::string, std::string>& values, const std::string& name) {
  auto it = values.find(name);
  if (it == values.end()) return {};
  std::string v = it->second;
  while (!v.empty() && v.back() == '\0') v.pop_back();
  return std::string(strings::TrimSpace(v));
}

std::string cutUTC(std::string_view text) {
  std::string_view t = text;
  if (t.ends_with(" UTC")) t.remove_suffix(4);
  return std::string(strings::TrimSpace(t));
}

// The whole text must be a number: "1.5x" fails because strtod stops before the end, and "inf" or
// "nan" fail the finite test. The copy into a string gives strtod the terminating NUL it needs.
std::optional<double> decimal(std::string_view text) {
  const std::string t(strings::TrimSpace(text));
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}
// Does no checks of its own; call digits on the same range first.
int num(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool hasSourceFacts(const matroskaTagStats& s) { return s.hasSource || s.hasSourceID; }

}  // namespace

matroskaStatisticsDuration parseMatroskaStatisticsDuration(std::string_view text) {
  const std::vector<std::string> parts = strings::Split(strings::TrimSpace(text), ":");
  if (parts.size() != 3) return {};
  const auto h = decimal(parts[0]);
  const auto m = decimal(parts[1]);
  const std::string sec(strings::TrimSpace(parts[2]));
  const auto s = decimal(sec);
  if (!h || !m || !s) return {};
  int precision = 0;
  if (size_t dot = sec.find('.'); dot != std::string::npos) {
    precision = static_cast<int>(std::min<size_t>(sec.size() - dot - 1, kMaxDurationPrecision));
  }
  const double seconds = *h * 3600 + *m * 60 + *s;
  if (!(seconds > 0)) return {};
  return {precision, true, seconds};
}

bool parseMatroskaStatsUTC(std::string_view text) {
  const std::string t = cutUTC(text);
  // The length test comes first because the separators are then read by fixed index, up to
  // position 16.
  if (t.size() < 19 || !digits(t, 0, 4) || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2) ||
      (t[10] != ' ' && t[10] != 'T') || !digits(t, 11, 2) || t[13] != ':' || !digits(t, 14, 2) || t[16] != ':' ||
      !digits(t, 17, 2)) {
    return false;
  }
  const int year = num(t, 0, 4), month = num(t, 5, 2), day = num(t, 8, 2);
  const int hour = num(t, 11, 2), minute = num(t, 14, 2), second = num(t, 17, 2);
  // February allows 29 here; the leap-year test below turns the day down for other years. 2000
  // passes through the 400 rule, 1900 does not.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    size_t n = at + 1;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
    // A point must be followed by at least one digit.
    if (n == at + 1) return false;
    at = n;
  }
  if (at == t.size()) return true;
  // The form with a space may carry no zone suffix beyond the " UTC" that cutUTC has already
  // removed. Only the T form may end in Z or an offset such as +02:00.
  if (t[10] != 'T') return false;
  if (t.substr(at) == "Z") return true;
  return t.size() - at == 6 && (t[at] == '+' || t[at] == '-') && digits(t, at + 1, 2) && t[at + 3] == ':' &&
         digits(t, at + 4, 2) && num(t, at + 1, 2) <= 23 && num(t, at + 4, 2) <= 59;
}

std::optional<int64_t> parseMatroskaTagInt(std::string_view text) {
  const std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return std::nullopt;
  int64_t v = 0;
  // Try the exact integer first, as a double cannot hold every 64-bit count.
  if (auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v); ec == std::errc() && p == t.data() + t.size()) {
    return v;
  }
  const auto d = decimal(t);
  // Reached for forms such as "1.5e3", which gives 1500. The limit sits just under the int64_t
  // maximum of about 9.223e18, so the conversion cannot overflow.
  if (!d || std::fabs(*d) > 9.2e18) return std::nullopt;
  return roundHalfAway(*d);
}

// Takes one of three routes: a bare DURATION when no tag list exists, typed statistics when the
// list is fresh, or text extras when it is stale. The further facts are read whichever route was
// taken, so a record can exist without being trusted.
std::optional<matroskaTagStats> parseMatroskaTagStats(const std::map<std::string, std::string>& values,
                                                      std::string_view encoded_date) {
  matroskaTagStats out;
  bool any = false;
  if (!values.empty()) {
    const std::vector<std::string> list = strings::Fields(valueAt(values, "_STATISTICS_TAGS"));
    if (list.empty()) {
      const matroskaStatisticsDuration d = parseMatroskaStatisticsDuration(valueAt(values, "DURATION"));
      if (d.ok && d.seconds > 0) {
        out.trusted = out.bareDuration = out.hasDuration = true;
        out.durationSeconds = d.seconds;
        out.durationPrec = d.precision;
        any = true;
      }
    } else {
      const std::string writing = valueAt(values, "_STATISTICS_WRITING_DATE_UTC");
      // No writing date is acceptable, but one that cannot be parsed discards the statistics
      // altogether, without even leaving extras.
      if (writing.empty() || parseMatroskaStatsUTC(writing)) {
        std::string file_date = cutUTC(encoded_date);
        // The encoded date can hold two dates joined by " / "; the first is used for the
        // comparison.
        if (size_t cut = file_date.find(" / "); cut != std::string::npos) {
          file_date = std::string(strings::TrimSpace(file_date.substr(0, cut)));
        }
        const std::string stats_date = cutUTC(writing);
        // Dates are compared as text. With year first and fixed widths that follows time order:
        // "2021-03-01 10:00:00" is not below "2021-02-28 09:00:00", so those statistics are fresh.
        // An absent date on either side also passes.
        if (file_date.empty() || stats_date.empty() || stats_date >= file_date) {
          // Filled apart from out, so that a list without a single usable value leaves out
          // untrusted.
          matroskaTagStats t;
          t.trusted = true;
          t.hasWritingDate = !writing.empty();
          bool stored = false;
          // Only names in the list are read; a BPS tag that the list omits is ignored.
          for (const std::string& name : list) {
            // Noted before the blank check, so a duration that is listed but missing makes
            // matroskaHasCompleteTagStats fail.
            if (name == "DURATION") t.expectsDuration = true;
            const std::string v = valueAt(values, name);
            if (v.empty()) continue;
            if (name == "BPS") {
              if (auto n = parseMatroskaTagInt(v); n && *n > 0) t.bitRate = *n, t.hasBitRate = stored = true;
            } else if (name == "DURATION") {
              const matroskaStatisticsDuration d = parseMatroskaStatisticsDuration(v);
              if (d.ok && d.seconds > 0) {
                t.durationSeconds = d.seconds;
                t.durationPrec = d.precision;
                t.hasDuration = stored = true;
              }
            } else if (name == "NUMBER_OF_BYTES") {
              if (auto n = parseMatroskaTagInt(v); n && *n > 0) t.dataBytes = *n, t.hasDataBytes = stored = true;
            } else if (name == "NUMBER_OF_FRAMES") {
              if (auto n = parseMatroskaTagInt(v); n && *n > 0) t.frameCount = *n, t.hasFrameCount = stored = true;
            }
          }
          if (stored) {
            out = std::move(t);
            any = true;
          }
        } else {
          // The statistics predate the file, which suggests that it was rewritten after they were
          // made. Their values are passed on as text under separate names, and trusted stays
          // false.
          const std::string app = valueAt(values, "_STATISTICS_WRITING_APP");
          if (!app.empty()) {
            out.extras.push_back(
                {"Statistics_Tags_Issue", app + " " + stats_date + " / " + app + " " + file_date, false});
          }
          for (const auto& [tag, key] : std::vector<std::pair<std::string, std::string>>{
                   {"BPS", "FromStats_BitRate"},
                   {"DURATION", "FromStats_Duration"},
                   {"NUMBER_OF_FRAMES", "FromStats_FrameCount"},
                   {"NUMBER_OF_BYTES", "FromStats_StreamSize"}}) {
            if (std::string v = valueAt(values, tag); !v.empty()) out.extras.push_back({key, v, false});
          }
          any = !out.extras.empty();
        }
      }
    }
  }
  // The further track facts.
  if (std::string created = valueAt(values, "CREATION_TIME"); !created.empty()) {
    out.encodedDate = created + " UTC";
    out.hasEncodedDate = any = true;
  }
  for (const auto& [tag, key] : std::vector<std::pair<std::string, std::string>>{{"VENDOR_ID", "VENDOR_ID"},
                                                                                 {"COMMENT", "Comment"},
                                                                                 {"ENCODED_BY", "EncodedBy"},
                                                                                 {"FORMAT", "FORMAT"},
                                                                                 {"FILTER_CHAIN", "FilterChain"},
                                                                                 {"SOURCE", "SOURCE"}}) {
    if (std::string v = valueAt(values, tag); !v.empty()) {
      out.extras.push_back({key, v, false});
      any = true;
    }
  }
  // The upper-case tag has priority and has already gone into extras; the mixed-case one fills the
  // typed field only in its absence.
  if (valueAt(values, "SOURCE").empty()) {
    if (std::string v = valueAt(values, "Source"); !v.empty()) {
      out.source = v;
      out.hasSource = any = true;
    }
  }
  if (std::string id = valueAt(values, "SOURCE_ID"); !id.empty()) {
    int64_t v = 0;
    // Read as hexadecimal without a prefix: "1100" gives 4352. "0x1100" stops at the x and is kept
    // as text in extras instead.
    auto [p, ec] = std::from_chars(id.data(), id.data() + id.size(), v, 16);
    if (ec == std::errc() && p == id.data() + id.size() && v >= 1) {
      out.sourceID = v;
      out.hasSourceID = true;
    } else {
      out.extras.push_back({"SOURCE_ID", id, false});
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

// Each kind of value has its own rule: flags are joined by OR, source, source ID and encoded date
// take the incoming value, extras keep the first entry per key, and numbers keep the larger.
void mergeMatroskaTagStats(matroskaTagStats* d, const matroskaTagStats& s) {
  if (d == nullptr) return;
  d->trusted = d->trusted || s.trusted;
  d->bareDuration = d->bareDuration || s.bareDuration;
  d->expectsDuration = d->expectsDuration || s.expectsDuration;
  d->hasWritingDate = d->hasWritingDate || s.hasWritingDate;
  if (s.hasSource) d->source = s.source, d->hasSource = true;
  if (s.hasSourceID) d->sourceID = s.sourceID, d->hasSourceID = true;
  if (s.hasEncodedDate) d->encodedDate = s.encodedDate, d->hasEncodedDate = true;
  for (const jsonKV& kv : s.extras) {
    bool seen = false;
    for (const jsonKV& have : d->extras) seen = seen || have.Key == kv.Key;
    if (!seen) d->extras.push_back(kv);
  }
  auto larger = [](bool has_in, int64_t in, bool* has, int64_t* value) {
    if (!has_in) return;
    // The first value is taken whatever its size; after that only a larger one replaces it.
    if (!*has || in > *value) *value = in;
    *has = true;
  };
  larger(s.hasBitRate, s.bitRate, &d->hasBitRate, &d->bitRate);
  larger(s.hasFrameCount, s.frameCount, &d->hasFrameCount, &d->frameCount);
  larger(s.hasDataBytes, s.dataBytes, &d->hasDataBytes, &d->dataBytes);
  if (s.hasDuration) {
    if (!d->hasDuration || s.durationSeconds > d->durationSeconds) {
      d->durationSeconds = s.durationSeconds;
      // Precision moves with its duration. For equal durations, such as 10.5 and 10.500, the finer
      // precision of 3 is kept.
      d->durationPrec = s.durationPrec;
    } else if (s.durationSeconds == d->durationSeconds && s.durationPrec > d->durationPrec) {
      d->durationPrec = s.durationPrec;
    }
    d->hasDuration = true;
  }
}

// Tail records mainly add source facts. An earlier record that is trusted, or a tail record
// without source facts, limits the merge to source and extras, so earlier statistics stay
// untouched. An untrusted record gives way entirely to a tail record with source facts. For an
// unknown track, a tail record without such facts is ignored.
void mergeMatroskaTailTagStats(matroskaTagStatsMap* earlier, const matroskaTagStatsMap& tail) {
  if (earlier == nullptr) return;
  for (const auto& [uid, t] : tail) {
    auto it = earlier->find(uid);
    if (it != earlier->end() && (it->second.trusted || !hasSourceFacts(t))) {
      matroskaTagStats facts;
      facts.source = t.source;
      facts.hasSource = t.hasSource;
      facts.sourceID = t.sourceID;
      facts.hasSourceID = t.hasSourceID;
      facts.extras = t.extras;
      mergeMatroskaTagStats(&it->second, facts);
    } else if (it != earlier->end()) {
      it->second = t;
    } else if (hasSourceFacts(t)) {
      (*earlier)[uid] = t;
    }
  }
}

// Returns false when there is no video, audio or text stream at all, and at the first such stream
// without a UID or record.
bool matroskaHasCompleteTagStats(const std::vector<Stream*>& streams, const matroskaTagStatsMap& stats) {
  bool any = false;
  for (const Stream* s : streams) {
    if (s->Kind != "Video" && s->Kind != "Audio" && s->Kind != "Text") continue;
    any = true;
    const uint64_t uid = streamTrackUID(*s);
    auto it = stats.find(uid);
    if (uid == 0 || it == stats.end()) return false;
    const matroskaTagStats& r = it->second;
    if (!r.trusted || !(r.hasDataBytes && r.dataBytes > 0) || (r.expectsDuration && !r.hasDuration)) return false;
    // Audio can do with a bit rate in place of a duration; video and text need a frame count
    // instead.
    if (s->Kind == "Audio" ? !(r.hasDuration || r.hasBitRate) : !(r.hasDuration || r.hasFrameCount)) return false;
  }
  return any;
}

bool matroskaHasCompleteCombinedTagStats(const std::vector<Stream*>& streams, const matroskaTagStatsMap& head,
                                         const matroskaTagStatsMap& further) {
  matroskaTagStatsMap copy = head;
  // Works on a copy so that head stays as it was. Indexing creates an empty record for a track
  // that only further knows.
  for (const auto& [uid, r] : further) mergeMatroskaTagStats(&copy[uid], r);
  return matroskaHasCompleteTagStats(streams, copy);
}

}  // namespace pomex::darodirar::analyser
