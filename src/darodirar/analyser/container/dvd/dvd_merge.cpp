/*
 * Joins what a title set's information file declares with what its VOBs were measured to hold.
 * Measured streams are stripped of menus, tagged with their source, sorted and sent through a
 * fixed row of corrections. Declared languages are laid over them by stream ID, and declared
 * streams that have no measured counterpart are built from the attributes alone. Streams are
 * passed by value and moved along, while facts meant for the structured report live in each
 * stream's canonical seed beside the shown fields.
 */
#include "darodirar/analyser/container/dvd/dvd_merge.h"

#include <algorithm>

#include "base/format.h"
#include "darodirar/analyser/container/dvd/dvd_corrections.h"
#include "darodirar/analyser/container/dvd/dvd_declared_streams.h"
#include "darodirar/analyser/container/dvd/dvd_normalize.h"
#include "darodirar/analyser/container/dvd/dvd_values.h"
#include "darodirar/analyser/container/dvd/dvd_vob_set.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/structured_facts.h"

namespace pomex::darodirar::analyser {

namespace {

namespace dv = dvdvalues;

// Sub-picture streams are private substreams 0x20 to 0x3F.
constexpr int64_t kDVDSubpicSubstreamBase = 32;
// Captions sort between the first and the second sub-picture stream.
constexpr double kDVDCaptionSortKey = 32.5;

// A value equal to T{} counts as missing: an empty string, 0 channels or a rate of 0.
template <class T>
void fillEmpty(T& field, const T& backup) {
  if (field == T{}) field = backup;
}

// Text that is not RLE is taken for captions and gets the fixed key, whatever its ID.
double textSortKey(const Stream& s) {
  return dv::hasFormat(s, "RLE") ? dvdCanonicalNumber("ID", s) : kDVDCaptionSortKey;
}

// Orders by kind first, then audio by falling duration and text by its sort key; the ID settles
// what is still equal. A longer audio stream therefore comes before a shorter one with a lower ID.
bool dvdPayloadBefore(const Stream& a, const Stream& b) {
  if (a.Kind != b.Kind) return a.Kind < b.Kind;
  if (a.Kind == "Audio") {
    const double da = dvdCanonicalNumber("Duration", a);
    const double db = dvdCanonicalNumber("Duration", b);
    if (da != db) return da > db;
  }
  if (a.Kind == "Text") {
    const double ka = textSortKey(a);
    const double kb = textSortKey(b);
    if (ka != kb) return ka < kb;
  }
  return dvdCanonicalNumber("ID", a) < dvdCanonicalNumber("ID", b);
}

// The pointer belongs to a row of the stream's seed, so it must not be used after that seed is
// edited. Null means there is no extra object.
const structuredNode* extraObject(const Stream& s) {
  for (const fieldEntry& row : s.canonicalSeed) {
    if (isStructuredMatch(row, "extra") && row.Node && row.Node->Kind == structuredNodeObject) return row.Node.get();
  }
  return nullptr;
}

// The source goes both into the seed and into the extra object; an empty one leaves the stream
// untouched.
void noteDVDSource(Stream* s, std::string_view source) {
  if (source.empty()) return;
  replaceCanonicalSeedText(s, "Source", source);
  appendCanonicalSeedObjectMembers(s, "extra", {{"Source", stringNode(std::string(source))}});
}

// The code decides: without one, the name and the extra text are dropped too and a measured
// language stays.
void applyDeclaredLanguage(Stream* s, const std::string& code, const std::string& name, const std::string& more) {
  if (code.empty()) return;
  dv::set(s, "Language", code, "Language", name);
  if (!more.empty()) dv::set(s, "Language_More", more, "Language, more info", more);
}

// Substream 128 reads "189 (0xBD)-128 (0x80)".
std::string declaredID(int64_t n) { return Sprintf("189 (0xBD)-%d (0x%X)", n, n); }

// The duration facts of a declared stream: milliseconds, shown as seconds.
void setDeclaredDuration(canonicalStructuredFacts& facts, std::vector<Field>& fields, double seconds) {
  // An unknown duration adds neither field nor fact. 60 s is shown as "1 min" and stored as 60000.
  if (seconds <= 0) return;
  fields.push_back({"Duration", formatDVDDuration(seconds)});
  facts.Set("Duration", dv::shortest(seconds * 1000), formatFixed(seconds, 3));
}

void pushIf(std::vector<Field>& fields, bool condition, std::string label, std::string value) {
  if (condition) fields.push_back({std::move(label), std::move(value)});
}

Stream finishDeclared(Stream s, std::string_view source) {
  if (!source.empty()) appendCanonicalSeedObjectMembers(&s, "extra", {{"Source", stringNode(std::string(source))}});
  // The skip flags are copied from the canonical policy only when the stream has a seed.
  if (!s.canonicalSeed.empty()) {
    s.JSONSkipStreamOrder = s.canonicalPolicy.SkipStreamOrder;
    s.JSONSkipComputed = s.canonicalPolicy.SkipComputed;
  }
  return s;
}

}  // namespace

std::vector<dvdAudioAttrs> mergeDVDAudioAttrs(std::vector<dvdAudioAttrs> primary,
                                              const std::vector<dvdAudioAttrs>& backup) {
  // With nothing declared in the file the backup's list is used whole. Otherwise entries pair up
  // by position and the primary sets the length: one entry against two in the backup gives one.
  if (primary.empty()) return backup;
  for (size_t i = 0; i < primary.size() && i < backup.size(); ++i) {
    dvdAudioAttrs& p = primary[i];
    const dvdAudioAttrs& b = backup[i];
    fillEmpty(p.Format, b.Format);
    fillEmpty(p.FormatInfo, b.FormatInfo);
    fillEmpty(p.FormatProfile, b.FormatProfile);
    fillEmpty(p.Channels, b.Channels);
    fillEmpty(p.SampleRate, b.SampleRate);
    // Name and code are taken together, so that they cannot come from two different files. The
    // name alone decides, so a code without a name is replaced as well.
    if (p.Language.empty()) {
      p.Language = b.Language;
      p.LanguageCode = b.LanguageCode;
    }
    fillEmpty(p.LanguageMore, b.LanguageMore);
  }
  return primary;
}

std::vector<Stream> mergeDVDTitleSetStreams(std::vector<Stream> measured, std::string_view source) {
  // Both flags are read before the loop, which moves the streams out of the list.
  const bool anyAudio =
      std::any_of(measured.begin(), measured.end(), [](const Stream& s) { return s.Kind == "Audio"; });
  const bool captions = hasDVDCaptionStream(measured);
  std::vector<Stream> out;
  for (Stream& s : measured) {
    if (s.Kind == "Menu") continue;
    if (s.Kind == "Video") {
      // A video stream loses its stream order only when the set has audio; other kinds follow
      // their own policy.
      if (anyAudio) s.canonicalPolicy.SkipStreamOrder = true;
    } else {
      applyDVDStreamOrderPolicy(s);
    }
    noteDVDSource(&s, source);
    out.push_back(std::move(s));
  }
  // The corrections run on the sorted list, and each one sees the changes of those before it, so
  // their order is part of the result. The ordering mark comes last because it moves Source behind
  // any member that was added to extra on the way.
  sortDVDPayloadStreams(out);
  cleanupDVDTextStreams(out, false, captions);
  normalizeDVDVideoFields(out);
  normalizeDVDPayloadDelay(out);
  suppressDVDShortVideoScan(out);
  expandDVDPrimaryAudioDuration(out, true);
  clearDVDShortAudioTiming(out);
  extendDVDShortAC3Frame(out);
  alignDVDHeaderAudioStreams(out);
  normalizeDVDPCMVideoClock(out);
  markDVDProjectionOrder(out);
  return out;
}

void sortDVDPayloadStreams(std::vector<Stream>& streams) {
  // The stable sort keeps streams that compare equal in the order they were measured.
  std::stable_sort(streams.begin(), streams.end(), dvdPayloadBefore);
}

void markDVDProjectionOrder(std::vector<Stream>& streams) {
  for (Stream& s : streams) {
    s.canonicalPolicy.DVDOrder = true;
    const structuredNode* extra = extraObject(s);
    if (extra == nullptr) continue;
    auto source = std::find_if(extra->Object.begin(), extra->Object.end(),
                               [](const structuredMember& m) { return m.Key == "Source"; });
    if (source == extra->Object.end()) continue;
    // Copied before the removal, because the found member lies inside the object that is about to
    // change. Adding it again puts Source at the end.
    structuredMember last = *source;
    removeCanonicalSeedObjectMember(&s, "extra", "Source");
    appendCanonicalSeedObjectMembers(&s, "extra", {std::move(last)});
  }
}

void overlayDVDDeclaredLanguages(std::vector<Stream>& streams, const std::vector<dvdAudioAttrs>& audio,
                                 const std::vector<dvdSubpicAttrs>& subpictures) {
  for (Stream& s : streams) {
    // A stream without an ID cannot be matched and is left as it is.
    if (!dv::has(s, "ID")) continue;
    const std::string id = dv::text(s, "ID");
    if (s.Kind == "Audio") {
      const int i = dvdDeclaredAudioIndex(id, audio);
      if (i < 0) continue;
      const dvdAudioAttrs& a = audio[size_t(i)];
      applyDeclaredLanguage(&s, a.LanguageCode, a.Language, a.LanguageMore);
    } else if (s.Kind == "Text") {
      const std::optional<int64_t> sub = dvdPrivateSubstreamID(id);
      if (!sub) continue;
      // Sub-pictures are matched by position, not by StreamID: substream 33 takes the second
      // declared entry. Numbers outside the list are skipped.
      const int64_t i = *sub - kDVDSubpicSubstreamBase;
      if (i < 0 || i >= int64_t(subpictures.size())) continue;
      const dvdSubpicAttrs& p = subpictures[size_t(i)];
      applyDeclaredLanguage(&s, p.LanguageCode, p.Language, p.LanguageMore);
    }
  }
}

// Returns the position of the first declared entry that fits the measured ID, or -1. AC-3 with
// StreamID 1 matches substream 129 of stream 189, and MPEG audio with StreamID 0 matches stream
// 192 without a substream.
int dvdDeclaredAudioIndex(std::string_view id, const std::vector<dvdAudioAttrs>& audio) {
  const dvdStreamIdentity got = dvdPayloadStreamIdentity(id);
  if (!got.ok) return -1;
  // Private stream 1 substream bases of the formats carried there.
  const std::pair<std::string_view, int64_t> privateBases[] = {{"AC-3", 128}, {"DTS", 136}, {"PCM", 160}};
  for (size_t i = 0; i < audio.size(); ++i) {
    const dvdAudioAttrs& a = audio[i];
    // A negative StreamID marks an entry without a stream; adding it to a base would give a wrong
    // number, such as 127 for AC-3.
    if (a.StreamID < 0) continue;
    if (a.Format == "MPEG Audio") {
      if (got.streamID == 192 + a.StreamID && !got.hasSubstream) return int(i);
      continue;
    }
    for (const auto& [format, base] : privateBases) {
      if (a.Format == format && got.streamID == 189 && got.hasSubstream && got.substreamID == base + a.StreamID) {
        return int(i);
      }
    }
  }
  return -1;
}

std::vector<Stream> mergeDVDDeclaredStreams(std::vector<Stream> streams, const std::vector<dvdAudioAttrs>& audio,
                                            const std::vector<dvdSubpicAttrs>& subpictures, double seconds,
                                            std::string_view source) {
  std::vector<Stream> out;
  std::vector<bool> taken(streams.size(), false);
  // Moves the untaken streams of one kind to the output, in order, and returns how many there
  // were; an empty kind takes all that remain. The taken marks keep the last call from picking up
  // streams already moved from.
  auto takeKind = [&](std::string_view kind) {
    size_t n = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
      if (taken[i] || (!kind.empty() && streams[i].Kind != kind)) continue;
      taken[i] = true;
      out.push_back(std::move(streams[i]));
      ++n;
    }
    return n;
  };
  takeKind("Video");
  // The count of measured streams is the first declared entry to build: with one measured and two
  // declared, only the second is added. Position decides here, not the ID.
  for (size_t i = takeKind("Audio"); i < audio.size(); ++i) {
    out.push_back(buildDVDDeclaredAudioStream(source, seconds, audio[i]));
  }
  for (size_t i = takeKind("Text"); i < subpictures.size(); ++i) {
    out.push_back(buildDVDDeclaredTextStream(subpictures[i], source, seconds));
  }
  takeKind("");  // every other kind
  return out;
}

Stream buildDVDDeclaredAudioStream(std::string_view source, double seconds, const dvdAudioAttrs& a) {
  // AC-3 stream 0 becomes 128; other formats keep the plain number, so DTS stream 1 gives "189-1".
  const int64_t n = a.Format == "AC-3" ? int64_t(a.StreamID) + 128 : int64_t(a.StreamID);
  const bool hasID = a.StreamID >= 0;
  std::vector<Field> fields;
  canonicalStructuredFacts facts;
  pushIf(fields, hasID, "ID", declaredID(n));
  pushIf(fields, !a.Format.empty(), "Format", a.Format);
  pushIf(fields, !a.FormatInfo.empty(), "Format/Info", a.FormatInfo);
  pushIf(fields, !a.FormatProfile.empty(), "Format profile", a.FormatProfile);
  setDeclaredDuration(facts, fields, seconds);
  // The arguments are evaluated before pushIf tests its condition, so the max keeps a negative
  // count from wrapping to a huge unsigned one.
  pushIf(fields, a.Channels > 0, "Channel(s)", formatChannels(uint64_t(std::max(a.Channels, 0))));
  pushIf(fields, a.SampleRate > 0, "Sampling rate", formatSampleRate(a.SampleRate));
  pushIf(fields, a.Format != "PCM", "Compression mode", "Lossy");
  pushIf(fields, !a.Language.empty(), "Language", a.Language);
  pushIf(fields, !a.LanguageMore.empty(), "Language, more info", a.LanguageMore);
  if (hasID) facts.SetSame("ID", Sprintf("189-%d", n));
  // Needs both values: 48000 Hz over 100 s gives 4800000 samples.
  if (a.SampleRate > 0 && seconds > 0)
    facts.SetSame("SamplingCount", std::to_string(dv::truncate(a.SampleRate * seconds)));
  if (!a.LanguageCode.empty()) facts.SetSame("Language", a.LanguageCode);
  if (!a.LanguageMore.empty()) facts.SetSame("Language_More", a.LanguageMore);
  return finishDeclared(buildCanonicalDVDAudioStream(fields, facts, seconds, a), source);
}

Stream buildDVDDeclaredTextStream(const dvdSubpicAttrs& p, std::string_view source, double seconds) {
  // Stream 0 becomes substream 32, so its ID reads "189-32".
  const int64_t n = int64_t(p.StreamID) + kDVDSubpicSubstreamBase;
  const bool hasID = p.StreamID >= 0;
  std::vector<Field> fields;
  canonicalStructuredFacts facts;
  pushIf(fields, hasID, "ID", declaredID(n));
  fields.push_back({"Format", "RLE"});
  fields.push_back({"Format/Info", "Run-length encoding"});
  fields.push_back({"Bit depth", "2 bits"});
  setDeclaredDuration(facts, fields, seconds);
  pushIf(fields, !p.Language.empty(), "Language", p.Language);
  pushIf(fields, !p.LanguageMore.empty(), "Language, more info", p.LanguageMore);
  if (hasID) facts.SetSame("ID", Sprintf("189-%d", n));
  if (!p.LanguageCode.empty()) facts.SetSame("Language", p.LanguageCode);
  if (!p.LanguageMore.empty()) facts.SetSame("Language_More", p.LanguageMore);
  return finishDeclared(buildCanonicalDVDTextStream(fields, facts, p), source);
}

dvdStreamStats dvdJSONStreamStats(const std::vector<Stream>& streams) {
  dvdStreamStats out;
  // Searching from the end takes the frame count of the last video stream; without video it stays
  // empty. The sizes are summed over the whole list.
  for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
    if (it->Kind == "Video") {
      out.frameCount = dv::text(*it, "FrameCount");
      break;
    }
  }
  out.streamSizes = sumCanonicalStreamSizes(streams);
  return out;
}

}  // namespace pomex::darodirar::analyser
