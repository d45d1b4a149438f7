/*
 * Reads a DVD information file and fills a dvdVideoResult with General fields, facts and streams.
 * parseDVDVideo loads the bytes, identifies a title set or manager by identifier or file name, and
 * checks a suitably named file against its backup copy before believing it. Declared attributes
 * and title tables are then parsed, with gaps filled from the backup, and for a title set in a
 * disc folder the VOBs are measured. Measured streams are preferred; without them the streams are
 * built from the declarations, and chapter menus are appended last for title sets. A file that
 * neither it nor its copy can vouch for takes a separate path that reports the damage and measured
 * content only.
 */
#include "darodirar/analyser/container/dvd/dvd_ifo.h"

#include <cstdio>
#include <span>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/container/dvd/dvd_declared.h"
#include "darodirar/analyser/container/dvd/dvd_declared_streams.h"
#include "darodirar/analyser/container/dvd/dvd_measure.h"
#include "darodirar/analyser/container/dvd/dvd_merge.h"
#include "darodirar/analyser/container/dvd/dvd_programs.h"
#include "darodirar/analyser/container/dvd/dvd_vob_set.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/x264_application.h"

namespace pomex::darodirar::analyser {

namespace {

namespace ifo = dvdvideo::ifo;
// Header offsets, one set for the manager and one for a title set. The attribute entries start two
// bytes after their count, so the parsers are called with the count offset and that offset plus 2.
constexpr size_t kVMGVideoAttrs = ifo::header::kManagerVideo;
constexpr size_t kVTSVideoAttrs = ifo::header::kTitleVideo;
constexpr size_t kVMGAudioCount = ifo::header::kManagerAudioCount;
constexpr size_t kVTSAudioCount = ifo::header::kTitleAudioCount;
constexpr size_t kVMGSubpicCount = ifo::header::kManagerSubpicCount;
constexpr size_t kVTSSubpicCount = ifo::header::kTitleSubpicCount;

// Both slash styles count as separators, so "D:\VIDEO_TS\VTS_01_0.IFO" gives "VTS_01_0.IFO"; a
// path without any is returned whole.
std::string lastElement(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// From the last "." of the last element, empty when there is none.
std::string pathExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last separator belongs to a folder name, as in "disc.1/VIDEO_TS", and is not
  // an extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return {};
  return std::string(path.substr(dot));
}

// Leaves both outputs untouched when the code is blank, so they stay empty and a backup copy can
// still supply them.
void fillLanguage(dvdBytes two, std::string* language, std::string* code) {
  const std::string text = dvdTrimLang(two);
  if (text.empty()) return;
  *code = normalizeLanguageCode(text);
  *language = formatLanguage(text);
}

// Code 1 is worded for subpictures only. Empty text, also given for unlisted codes, means that no
// extra language note is written.
std::string codeExtension(uint8_t ext, bool subpicture) {
  switch (ext) {
    case 1:
      return subpicture ? "Normal" : "";
    case 2:
      return "For visually impaired";
    case 3:
      return "Director's comments";
    case 4:
      return "Alternate director's comments";
    case 6:
      return "Large";
    default:
      return "";
  }
}

void fillEmptyText(std::string& to, const std::string& from) {
  if (to.empty()) to = from;
}

// Gives the first match, or empty text when the label is absent.
std::string firstFieldValue(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields)
    if (f.Name == label) return f.Value;
  return {};
}

// The primary's list decides how many subpictures there are, unless it is empty and the backup's
// list is taken whole. Otherwise entries are paired by position and only gaps are filled: with two
// primary entries and three in the backup, the third is ignored.
void mergeBackupSubpics(std::vector<dvdSubpicAttrs>& subs, const std::vector<dvdSubpicAttrs>& backup) {
  if (subs.empty()) {
    subs = backup;
    return;
  }
  for (size_t i = 0; i < subs.size() && i < backup.size(); ++i) {
    // Language and code are copied as a pair, so a name never stands beside the code of another
    // language.
    if (subs[i].Language.empty()) {
      subs[i].Language = backup[i].Language;
      subs[i].LanguageCode = backup[i].LanguageCode;
    }
    fillEmptyText(subs[i].LanguageMore, backup[i].LanguageMore);
  }
}

// The pointer refers into the given vector, so it must not be kept across a change to that vector;
// null means no video stream.
const Stream* firstVideo(const std::vector<Stream>& streams) {
  for (const Stream& s : streams)
    if (s.Kind == "Video") return &s;
  return nullptr;
}

// A conformance note of General: the text fields and the structured "extra" member.
void appendConformance(dvdVideoResult* out, std::string_view key, std::string_view label, const std::string& sentence) {
  out->general.push_back({std::string(label), "Yes"});
  out->general.push_back({" General compliance", sentence});
  structuredNode note;
  note.Kind = structuredNodeObject;
  note.Object.push_back({"GeneralCompliance", stringNode(sentence)});
  structuredNode notes;
  notes.Kind = structuredNodeArray;
  notes.Array.push_back(std::move(note));
  // An existing extra node is kept and added to, so members written earlier survive.
  if (!out->extra) out->extra = structuredNode{};
  out->extra->Kind = structuredNodeObject;
  out->extra->Object.push_back({std::string(key), std::move(notes)});
}

void appendBackupConformance(dvdVideoResult* out) {
  out->general.push_back({"FileExtension_Invalid", "ifo"});
  // This replaces any extra node, so it has to run before other notes are added; appendConformance
  // then extends the new node.
  out->extra = structuredNode{};
  out->extra->Kind = structuredNodeObject;
  out->extra->Object.push_back({"FileExtension_Invalid", stringNode("ifo")});
  appendConformance(out, "ConformanceWarnings", "Conformance warnings",
                    "File name extension is not expected for this file format (actual BUP, expected ifo)");
}

// The kind and title-set number a DVD information file's name gives: VIDEO_TS.IFO or .BUP is the
// manager, VTS_nn_0.IFO or .BUP title set nn; none for any other name.
std::optional<std::pair<ifo::Kind, int>> dvdInfoFileRole(std::string_view name) {
  const std::string upper = strings::ToUpper(name);
  if (upper == "VIDEO_TS.IFO" || upper == "VIDEO_TS.BUP") return std::pair{ifo::KindManager, 0};
  // The length test comes first, so the digit positions 4 and 5 exist when they are read.
  const bool digits = upper.size() == 12 && upper[4] >= '0' && upper[4] <= '9' && upper[5] >= '0' && upper[5] <= '9';
  if (!digits || !upper.starts_with("VTS_") || !(upper.ends_with("_0.IFO") || upper.ends_with("_0.BUP"))) {
    return std::nullopt;
  }
  const int n = (upper[4] - '0') * 10 + (upper[5] - '0');
  // "VTS_12_0.IFO" gives title set 12, while "VTS_00_0.IFO" is refused, as title sets count from
  // 1.
  if (n < 1) return std::nullopt;
  return std::pair{ifo::KindTitleSet, n};
}

// Why the file cannot be believed, as a sentence naming it and its copy: the file is damaged and
// so is its .BUP copy (or it has none, or it is the copy). Empty when it or its copy reads whole;
// a damaged file's sound copy is then given in sound.
std::string dvdInfoFileDamage(std::string_view path, std::span<const uint8_t> bytes, ifo::Kind kind, int vts,
                              bool backupFile, std::optional<dvdNamedFile>* sound) {
  const std::string name = lastElement(path);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const Error own = ifo::CheckFile(text, kind, vts, name);
  if (!own) return {};
  // A .BUP file has no further copy to consult, so its own damage is final.
  std::optional<dvdNamedFile> copy = backupFile ? std::nullopt : dvdBackupCopy(path);
  if (!copy) return ifo::DamagedFileSentence(name, own);
  // The copy is held to the same kind and title-set number as the file itself, so a valid copy of
  // some other title set does not pass.
  const Error theirs = ifo::CheckFile(copy->bytes, kind, vts, copy->name);
  if (!theirs) {
    *sound = std::move(copy);
    return {};
  }
  return ifo::DamagedFileError(name, own, copy->name, theirs).Sentence();
}

// The report of an information file that neither it nor its copy can vouch for: General names the
// damage, and only what the title set's VOBs hold is reported, measured without the file's
// declarations; nothing else the file claims (streams, languages, titles, chapters, durations).
void reportDamagedDVDInfo(std::string_view path, mediaFile& file, int64_t size, bool measure, const std::string& damage,
                          dvdVideoResult* out) {
  // The file's own size stands unless measured streams are found, when the size of the whole set
  // replaces it.
  out->size = size;
  const std::string ext = pathExtension(path);
  if (!ext.empty()) out->facts.SetSame("FileExtension", strings::ToUpper(ext.substr(1)));
  dvdTitleSetMeasurement measured;
  const std::string source = measure ? dvdTitleSetSource(lastElement(path)) : "";
  if (measure) {
    // Every VOB of the set is read whole: no declared duration is there to correct a sampled one.
    measured = measureDVDTitleSet(
        dvdTitleSetDeclarations{file.Ctx(), std::string(path), true, {}, {}, 0, 0, 1, source, false});
  }
  if (!measured.streams.empty()) {
    out->size = measured.setSize;
    // The bit rate is taken over the payload duration where one was measured, otherwise over the
    // program stream duration that is also reported as the Duration.
    const double seconds = measured.payloadDuration > 0 ? measured.payloadDuration : measured.psDuration;
    if (measured.psDuration > 0) {
      out->container.DurationSeconds = measured.psDuration;
      out->general.push_back({"Duration", formatDuration(measured.psDuration)});
    }
    // Variable is the default, also when there is no video stream or it states no mode; either
    // spelling of a constant mode changes it.
    std::string overallMode = "Variable";
    if (const Stream* v = firstVideo(measured.streams)) {
      const std::string mode = canonicalSeedValue(*v, "BitRate_Mode").value_or("");
      if (mode == "CBR" || mode == "Constant") overallMode = "Constant";
    }
    out->general.push_back({"Overall bit rate mode", overallMode});
    if (seconds > 0 && measured.total > 0) {
      // Bytes become bits per second: 3,000,000 bytes over 6 s give 4,000,000. Adding 0.5 before
      // the cast rounds the stored value to the nearest integer.
      const double rate = double(measured.total) * 8 / seconds;
      out->general.push_back({"Overall bit rate", formatBitrateSmall(rate)});
      out->facts.SetSame("OverallBitRate", std::to_string(int64_t(0.5 + rate)));
    }
    for (const Stream& s : measured.streams) {
      if (s.Kind != "Video") continue;
      if (std::optional<double> rate = parseFPS(firstFieldValue(s.Fields, "Frame rate")); rate && *rate > 0) {
        out->general.push_back({"Frame rate", Sprintf("%.3f FPS", *rate)});
        out->facts.SetSame("FrameRate", Sprintf("%.3f", *rate));
      }
      break;
    }
    if (!measured.frameCount.empty()) out->facts.SetSame("FrameCount", measured.frameCount);
  }
  appendConformance(out, "ConformanceErrors", "Conformance errors", damage);
  for (Stream& s : measured.streams) {
    if (s.canonicalSeed.empty()) continue;
    s.JSONSkipStreamOrder = s.canonicalPolicy.SkipStreamOrder;
    s.JSONSkipComputed = s.canonicalPolicy.SkipComputed;
  }
  out->streams = std::move(measured.streams);
}

// The title tables, attribute lists and stream controls of one title set.
struct dvdTitleSetTables {
  // The bytes the title tables were read from, either the primary's or the backup's; the attribute
  // lists are parsed from the same bytes.
  dvdBytes data;
  ifo::TitleTables titles;
  dvdPrograms programs;
  std::vector<dvdPGCTimelineEntry> timeline;
  double timelineTotal = 0;
  dvdStreamControls controls;
};

dvdTitleSetTables readTitleSetTables(dvdBytes data, const std::optional<std::vector<uint8_t>>& backup,
                                     const dvdVideoAttrs& video) {
  dvdTitleSetTables t;
  t.data = data;
  t.titles = ifo::TitleTables::Read(data);
  // Programs need both the part table and the chain table; when either is missing the list stays
  // empty, which leads to the backup attempt below.
  if (t.titles.PartTable() > 0 && t.titles.ChainTable() > 0) t.programs = parseDVDPrograms(t.titles);
  if (t.programs.titles.empty() && backup) {
    // A primary whose title tables give nothing is read from its backup copy instead.
    const dvdBytes b(*backup);
    const ifo::TitleTables fromBackup = ifo::TitleTables::Read(b);
    if (fromBackup.PartTable() > 0 && fromBackup.ChainTable() > 0) {
      dvdPrograms programs = parseDVDPrograms(fromBackup);
      if (!programs.titles.empty()) {
        // Bytes, tables and programs are switched together, so the timeline, attributes and stream
        // controls below agree with the programs. If the backup gives no titles either, the
        // primary's stay in place.
        t.data = b;
        t.titles = fromBackup;
        t.programs = std::move(programs);
      }
    }
  }
  int64_t ticks = 0;
  t.timeline = dvdPGCTimeline(t.titles);
  for (const dvdPGCTimelineEntry& e : t.timeline) ticks += e.duration;
  // Entry durations are in ticks of 1/90000 s, so 8,100,000 ticks make 90 s. They are summed as
  // integers and divided once, which avoids adding up rounding errors.
  t.timelineTotal = double(ticks) / 90000;
  std::vector<dvdAudioAttrs> audio = parseDVDAudioAttrs(t.data, kVTSAudioCount, kVTSAudioCount + 2);
  std::vector<dvdSubpicAttrs> subs = parseDVDSubpicAttrs(t.data, kVTSSubpicCount, kVTSSubpicCount + 2);
  if (backup) {
    const dvdBytes b(*backup);
    audio = mergeDVDAudioAttrs(std::move(audio), parseDVDAudioAttrs(b, kVTSAudioCount, kVTSAudioCount + 2));
    mergeBackupSubpics(subs, parseDVDSubpicAttrs(b, kVTSSubpicCount, kVTSSubpicCount + 2));
  }
  // Runs after the backup merge, so the controls work on the completed audio and subpicture lists.
  t.controls = applyDVDPGCStreamControls(t.titles, std::move(audio), video, std::move(subs));
  return t;
}

// Changes the displayed field and the canonical seed together, so that the two forms of the report
// give the same duration.
void setStreamDuration(Stream& s, double seconds) {
  const std::string text = formatDVDDuration(seconds);
  setFieldValue(s.Fields, "Duration", text);
  replaceCanonicalSeedProjection(&s, "Duration", dvdMillisecondsText(seconds), Sprintf("%.3f", seconds), "Duration",
                                 text);
}

}  // namespace

// Reads at most the expected number of bytes, or to the end of the file when the size is zero or
// negative. A file that ends early gives a shorter vector, not an error, so callers must check the
// length. Anything above kMaxDVDInfoFileBytes is refused.
Result<std::vector<uint8_t>> readSizedFile(mediaFile& file, int64_t expected) {
  // Tested before the buffer is allocated, so an oversized claim costs no memory.
  if (expected > kMaxDVDInfoFileBytes) return Unexpected(dvdvideo::ifo::ErrIFOTooLarge);
  const bool toEnd = expected <= 0;
  // The reader's own window would end a longer read early, as if the file ended there.
  if (Result<int64_t> size = file.Size(); toEnd && size && *size > kMaxDVDInfoFileBytes) {
    return Unexpected(dvdvideo::ifo::ErrIFOTooLarge);
  }
  std::vector<uint8_t> out;
  out.resize(toEnd ? size_t(1) << 16 : size_t(expected));
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (!toEnd) break;
      if (int64_t(out.size()) > kMaxDVDInfoFileBytes) return Unexpected(dvdvideo::ifo::ErrIFOTooLarge);
      // The buffer doubles from 64 KiB but stops one byte above the limit. A file of exactly the
      // limit therefore still reaches its end with room to spare, while a longer one fills the
      // buffer and is refused on the next pass.
      out.resize(std::min<size_t>(out.size() * 2, size_t(kMaxDVDInfoFileBytes) + 1));
    }
    Result<size_t> n = file.ReadAt(have, std::span<uint8_t>(out).subspan(have));
    if (!n) return Unexpected(n.error());
    if (*n == 0) break;
    have += *n;
  }
  if (int64_t(have) > kMaxDVDInfoFileBytes) return Unexpected(dvdvideo::ifo::ErrIFOTooLarge);
  out.resize(have);
  return out;
}

// Trailing NUL bytes go first, then white space, so an unset code of two NULs or two blanks
// becomes empty text.
std::string dvdTrimLang(dvdBytes two) {
  std::string text(reinterpret_cast<const char*>(two.data()), two.size());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return std::string(strings::TrimSpace(text));
}

// Codes that are not recognised leave their member at its default. parseDVDVideo relies on this,
// because it fills only empty or zero members from the backup.
dvdVideoAttrs parseDVDVideoAttrs(dvdBytes data, size_t offset) {
  dvdVideoAttrs v;
  const std::optional<ifo::VideoAttributes> read = ifo::ReadVideoAttributes(data, offset);
  if (!read) return v;
  switch (read->Coding) {
    case 0:
      v.version = "Version 1";
      break;
    case 1:
      v.version = "Version 2";
      break;
    default:
      break;
  }
  int fullHeight = 0;
  switch (read->Standard) {
    case 0:
      v.standard = "NTSC";
      v.frameRate = 29.97;
      fullHeight = 480;
      break;
    case 1:
      v.standard = "PAL";
      v.frameRate = 25;
      fullHeight = 576;
      break;
    default:
      break;
  }
  switch (read->Aspect) {
    case 0:
      v.aspect = "4:3";
      break;
    case 3:
      v.aspect = "16:9";
      break;
    default:
      break;
  }
  // The picture size depends on the standard, so it stays unset when the standard is unknown. Code
  // 1 with PAL gives 704x576; code 3 alone halves the height, giving 352x240 for NTSC.
  if (fullHeight > 0) {
    static constexpr int kWidths[] = {720, 704, 352, 352};
    const int code = read->Resolution & 3;
    v.width = kWidths[code];
    v.height = code == 3 ? fullHeight / 2 : fullHeight;
  }
  return v;
}

std::vector<dvdAudioAttrs> parseDVDAudioAttrs(dvdBytes data, size_t countOffset, size_t firstOffset) {
  std::vector<dvdAudioAttrs> out;
  int i = 0;
  for (const ifo::AudioAttributes& read : ifo::ReadAudioAttributes(data, countOffset, firstOffset)) {
    dvdAudioAttrs a;
    static constexpr std::pair<const char*, const char*> kFormats[] = {
        {"AC-3", "Audio Coding 3"}, {"", ""}, {"MPEG Audio", "MPEG Audio"},       {"MPEG Audio", "MPEG Audio"},
        {"PCM", "Linear PCM"},      {"", ""}, {"DTS", "Digital Theater Systems"}, {"", ""}};
    // The mask keeps the index within the eight table entries; modes 1, 5 and 7 have no name and
    // leave the format empty.
    const int mode = read.CodingMode & 7;
    a.Format = kFormats[mode].first;
    a.FormatInfo = kFormats[mode].second;
    if (mode == 2) a.FormatProfile = "Version 1";
    if (mode == 3) a.FormatProfile = "Version 2";
    // Only rate code 0 is mapped; any other code leaves 0, meaning that the rate is not known.
    a.SampleRate = read.SampleRate == 0 ? 48000 : 0;
    // The channel field holds one less than the count, so a stored 5 means 6 channels.
    a.Channels = read.Channels + 1;
    fillLanguage(read.Language, &a.Language, &a.LanguageCode);
    a.LanguageMore = codeExtension(read.CodeExtension, false);
    // Numbers follow the order of the declared entries, starting at 0.
    a.StreamID = i++;
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<dvdSubpicAttrs> parseDVDSubpicAttrs(dvdBytes data, size_t countOffset, size_t firstOffset) {
  std::vector<dvdSubpicAttrs> out;
  int i = 0;
  for (const ifo::SubpictureAttributes& read : ifo::ReadSubpictureAttributes(data, countOffset, firstOffset)) {
    dvdSubpicAttrs s;
    fillLanguage(read.Language, &s.Language, &s.LanguageCode);
    s.LanguageMore = codeExtension(read.CodeExtension, true);
    s.StreamID = i++;
    out.push_back(std::move(s));
  }
  return out;
}

// Names the first title VOB of the set: "VTS_03_0.IFO" gives "VTS_03_1.VOB", with the number taken
// from between the two underscores. Names that do not start with VTS_ and end with .IFO give empty
// text.
std::string dvdTitleSetSource(std::string_view name) {
  const std::string upper = strings::ToUpper(name);
  if (!upper.starts_with("VTS_") || !upper.ends_with(".IFO")) return {};
  const size_t first = upper.find('_');
  const size_t second = upper.find('_', first + 1);
  if (second == std::string::npos) return {};
  return Sprintf("VTS_%s_1.VOB", upper.substr(first + 1, second - first - 1));
}

bool parseDVDVideo(std::string_view path, mediaFile& file, int64_t size, const AnalyzeOptions& options,
                   dvdVideoResult* out) {
  *out = dvdVideoResult{};
  if (!file.Seek(0, SEEK_SET)) return false;
  Result<std::vector<uint8_t>> read = readSizedFile(file, size);
  if (!read || read->size() < kMinDVDInfoFileBytes) return false;
  std::vector<uint8_t> bytes = std::move(*read);
  dvdBytes data(bytes);
  bool titleSet = ifo::HasIdentifier(data, ifo::kTitleSetIdentifier);
  bool manager = !titleSet && ifo::HasIdentifier(data, ifo::kManagerIdentifier);
  // A file named as an information file is one even when its identifier is damaged.
  const std::optional<std::pair<ifo::Kind, int>> role = dvdInfoFileRole(lastElement(path));
  if (!titleSet && !manager && !role) return false;

  const std::string ext = pathExtension(path);
  const bool backupFile = strings::ToUpper(ext) == ".BUP";
  // The check is skipped when the identifier contradicts the name, such as a manager identifier in
  // a file named as a title set; the file is then read as what its identifier says. A missing
  // identifier does not skip it.
  if (role && (role->first == ifo::KindTitleSet ? !manager : !titleSet)) {
    std::optional<dvdNamedFile> sound;
    const std::string damage = dvdInfoFileDamage(path, bytes, role->first, role->second, backupFile, &sound);
    if (!damage.empty()) {
      // VOBs are measured only for a title set's .IFO in a disc folder, the same condition that
      // the normal path uses.
      const bool inFolder = role->first == ifo::KindTitleSet && !backupFile && isDVDVideoTSPath(path);
      reportDamagedDVDInfo(path, file, size, inFolder, damage, out);
      return true;
    }
    if (sound) {
      // What the disc declares is what its sound copy holds, as the inventory, the screenshot
      // plan and the menu engine read it: the damaged file's own bytes are not believed.
      bytes.assign(sound->bytes.begin(), sound->bytes.end());
      data = dvdBytes(bytes);
      // The kind is worked out again, because the damaged bytes may have had no usable identifier.
      titleSet = ifo::HasIdentifier(data, ifo::kTitleSetIdentifier);
      manager = !titleSet && ifo::HasIdentifier(data, ifo::kManagerIdentifier);
    }
  }
  if (!titleSet && !manager) return false;
  std::optional<std::vector<uint8_t>> backup;
  if (titleSet && !backupFile) backup = dvdMatchingBackupData(path);
  bool measure = titleSet && !backupFile && isDVDVideoTSPath(path);

  // The same attribute layout is read for both kinds; only its offset differs.
  dvdVideoAttrs video = parseDVDVideoAttrs(data, titleSet ? kVTSVideoAttrs : kVMGVideoAttrs);
  if (backup) {
    const dvdVideoAttrs b = parseDVDVideoAttrs(*backup, kVTSVideoAttrs);
    fillEmptyText(video.version, b.version);
    fillEmptyText(video.standard, b.standard);
    fillEmptyText(video.aspect, b.aspect);
    if (video.width == 0) video.width = b.width;
    if (video.height == 0) video.height = b.height;
    if (video.frameRate == 0) video.frameRate = b.frameRate;
  }
  // A title set about to be measured gets no profile yet; if the measurement finds no streams,
  // "Program" is put at the front further down.
  if (!titleSet) {
    out->general.push_back({"Format profile", "Menu"});
  } else if (!measure) {
    out->general.push_back({"Format profile", "Program"});
  }
  if (!ext.empty()) out->facts.SetSame("FileExtension", strings::ToUpper(ext.substr(1)));

  dvdTitleSetTables tables;
  double ifoDuration = 0;
  std::vector<dvdAudioAttrs> audio;
  std::vector<dvdSubpicAttrs> subs;
  if (titleSet) {
    tables = readTitleSetTables(data, backup, video);
    ifoDuration = tables.programs.total;
    if (ifoDuration > 0) {
      out->container.DurationSeconds = ifoDuration;
      out->general.push_back({"Duration", formatDVDDuration(ifoDuration)});
    }
    audio = tables.controls.audio;
    subs = tables.controls.subs;
  } else {
    tables.data = data;
    audio = parseDVDAudioAttrs(data, kVMGAudioCount, kVMGAudioCount + 2);
    subs = parseDVDSubpicAttrs(data, kVMGSubpicCount, kVMGSubpicCount + 2);
  }
  out->size = size;

  std::string source;
  dvdTitleSetMeasurement measured;
  if (measure) {
    source = dvdTitleSetSource(lastElement(path));
    measured =
        measureDVDTitleSet(dvdTitleSetDeclarations{file.Ctx(), std::string(path), backup.has_value(), audio, subs,
                                                   ifoDuration, tables.timelineTotal, options.ParseSpeed, source});
  }
  // This is a reference: later edits, the clearing for declared streams and the added menus all
  // act on measured.streams.
  std::vector<Stream>& streams = measured.streams;
  if (measure && !streams.empty()) {
    out->size = measured.setSize;
    // The measured duration is provisional, since a positive duration from the title tables
    // replaces it below. It remains when the tables give none.
    if (measured.psDuration > 0) {
      out->container.DurationSeconds = measured.psDuration;
      setFieldValue(out->general, "Duration", formatDuration(measured.psDuration));
    }
    for (const Stream& s : streams) {
      if (s.Kind != "Video") continue;
      const std::string rateText = firstFieldValue(s.Fields, "Frame rate");
      // Video streams without a frame rate text are passed over. The first one that has it ends
      // the search, even if the text cannot be parsed.
      if (rateText.empty()) continue;
      if (std::optional<double> rate = parseFPS(rateText)) {
        setFieldValue(out->general, "Frame rate", *rate > 0 ? Sprintf("%.3f FPS", *rate) : "");
        out->facts.SetSame("FrameRate", Sprintf("%.3f", *rate));
      }
      break;
    }
    if (!measured.frameCount.empty()) out->facts.SetSame("FrameCount", measured.frameCount);
    // The bound keeps the difference from going below zero. The fact holds the bytes not accounted
    // for by the streams: a total of 1000 with 940 in streams gives 60.
    if (measured.streamBytes > 0 && measured.streamBytes <= measured.total) {
      out->facts.SetSame("StreamSize", std::to_string(measured.total - measured.streamBytes));
    }
  }
  // A measurement without streams falls back to the unmeasured form, with the profile that was
  // held back earlier.
  if (measure && streams.empty()) {
    out->general.insert(out->general.begin(), Field{"Format profile", "Program"});
    measure = false;
  }
  const bool vobStreams = measure;
  if (vobStreams && ifoDuration > 0) {
    out->container.DurationSeconds = ifoDuration;
    setFieldValue(out->general, "Duration", formatDVDDuration(ifoDuration));
    // All measured streams take the declared duration too, so they agree with the container.
    for (Stream& s : streams) setStreamDuration(s, ifoDuration);
  }
  // With more than one title, the first video stream's GOP settings are rewritten as variable.
  // Interlaced video is also marked closed and loses its colour description, while other video
  // loses the open/closed entry.
  if (vobStreams && tables.programs.titles.size() > 1) {
    for (Stream& s : streams) {
      if (s.Kind != "Video") continue;
      replaceCanonicalSeedFill(&s, "Format_Settings_GOP", "Variable", "Format settings, GOP", "Variable");
      if (canonicalSeedValue(s, "ScanType").value_or("") == "Interlaced") {
        replaceCanonicalSeedFill(&s, "Gop_OpenClosed", "Closed", "GOP, Open/Closed", "Closed");
        for (std::string_view key :
             {"colour_description_present", "colour_description_present_Source", "colour_primaries",
              "colour_primaries_Source", "transfer_characteristics", "transfer_characteristics_Source",
              "matrix_coefficients", "matrix_coefficients_Source"}) {
          clearCanonicalSeedField(&s, key, "");
        }
      } else {
        clearCanonicalSeedField(&s, "Gop_OpenClosed", "");
      }
      clearCanonicalSeedField(&s, "Gop_OpenClosed_FirstFrame", "");
      break;
    }
  }
  std::string overallMode = "Variable";
  if (vobStreams) {
    const Stream* v = firstVideo(streams);
    const std::string mode = v != nullptr ? canonicalSeedValue(*v, "BitRate_Mode").value_or("") : "";
    if (mode == "CBR" || mode == "Constant") overallMode = "Constant";
  }
  out->general.push_back({"Overall bit rate mode", overallMode});
  if (out->container.DurationSeconds > 0 && out->size > 0) {
    double bytesCounted = double(out->size);
    double seconds = out->container.DurationSeconds;
    if (vobStreams && measured.payloadDuration > 0) {
      // Size and time must cover the same content: the payload duration goes with the measured
      // total, or with the size of the whole set when useIFODuration is set.
      bytesCounted = measured.useIFODuration ? double(out->size) : double(measured.total);
      seconds = measured.payloadDuration;
    }
    const double rate = bytesCounted * 8 / seconds;
    out->general.push_back({"Overall bit rate", formatBitrateSmall(rate)});
    out->facts.SetSame("OverallBitRate", std::to_string(int64_t(0.5 + rate)));
  }
  if (!vobStreams && video.frameRate > 0) {
    out->general.push_back({"Frame rate", Sprintf("%.3f FPS", video.frameRate)});
    // The frame count is derived by rounding: 10 s at 29.97 is 299.7 and becomes 300.
    if (out->container.DurationSeconds > 0) {
      out->facts.SetSame("FrameCount", std::to_string(int64_t(out->container.DurationSeconds * video.frameRate + 0.5)));
    }
  }
  if (backupFile) appendBackupConformance(out);
  if (!vobStreams) {
    // Even without streams, a measurement that ran to the end may have found a duration, and that
    // is preferred to the declared one. For a manager both are absent and the value is 0.
    const double duration = measured.ranToEnd && measured.psDuration > 0 ? measured.psDuration : ifoDuration;
    streams.clear();
    streams.push_back(dvdDeclaredVideoStream(video, duration));
    for (const dvdAudioAttrs& a : audio) streams.push_back(dvdDeclaredAudioStream(a, duration, titleSet));
    for (const dvdSubpicAttrs& s : subs) streams.push_back(dvdDeclaredTextStream(s, duration, titleSet));
  }
  if (titleSet) {
    // Where the stream controls could not be read, the menu lists are derived from the aspect
    // ratio and the stream counts.
    const dvdMenuLists lists = tables.controls.read
                                   ? tables.controls.lists
                                   : dvdMenuListsForAspect(video.aspect, int(audio.size()), int(subs.size()));
    // The VOB name is passed only when the streams came from the VOBs; declared streams get an
    // empty source.
    for (Stream& menu : buildDVDMenuStreams(tables.timeline, tables.programs.titles, video.standard, lists,
                                            int(audio.size()), int(subs.size()), vobStreams ? source : ""))
      streams.push_back(std::move(menu));
  }
  // Done after the menus are added, so they are covered as well. Streams without a canonical seed
  // keep their own settings.
  for (Stream& s : streams) {
    if (s.canonicalSeed.empty()) continue;
    s.JSONSkipStreamOrder = s.canonicalPolicy.SkipStreamOrder;
    s.JSONSkipComputed = s.canonicalPolicy.SkipComputed;
  }
  out->streams = std::move(streams);
  return true;
}

}  // namespace pomex::darodirar::analyser
