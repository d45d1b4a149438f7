/*
 * Builds and completes the General stream of a report, which has two sides: the text fields and
 * the canonical seed that holds the structured values. buildGeneralBaseFields writes both sides,
 * applySharedGeneralFinishing then adds to the text side alone, and finalizeCanonicalGeneralFields
 * carries into the seed what only the text holds, so it has to run after the last text field is
 * added. The Blu-ray functions work apart from these: they read the index beside a clip, choose a
 * bit-rate ceiling and decide whether sizing applies.
 */
#include "darodirar/analyser/general.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.h"
#include "base/strings.h"
#include "darodirar/analyser/format.h"
#include "darodirar/analyser/report/decimal_digits.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/impossible_values.h"
#include "darodirar/analyser/report/json_assembly.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

bool hasGeneralField(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return true;
  }
  return false;
}

// Gives the first match, and an empty string both for a missing label and for an empty value; the
// frame rate search treats the two alike.
std::string firstGeneralFieldText(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return f.Value;
  }
  return {};
}

// Formats whose General frame rate drops the ratio that follows the number.
bool generalFrameRateDropsRatio(std::string_view format) {
  return format == kFormatMPEGPS || format == kFormatMPEGVideo || format == kFormatMPEGTS || format == kFormatBDAV ||
         format == kFormatMatroska || format == kFormatMPEG4 || format == kFormatQuickTime;
}

// Formats whose General stream takes no "Overall bit rate mode" from the shared finishing.
bool generalSkipsOverallMode(std::string_view format) {
  return format == kFormatMatroska || format == kFormatAVI || format == kFormatMPEGAudio || format == kFormatOgg ||
         format == kFormatMPEG4 || format == kFormatQuickTime;
}

// Four bytes of magic and the four version characters that follow it.
constexpr size_t kIndexHeaderBytes = 8;
constexpr std::string_view kIndexMagic = "INDX";
// Blu-ray overall bit-rate ceilings, bits per second.
constexpr std::string_view kBDAVMaximumBD = "48000000";
constexpr std::string_view kBDAVMaximumUHD = "109000000";
constexpr std::string_view kBDAVMaximumUHDHigh = "127900000";

}  // namespace

Stream buildGeneralBaseFields(std::string_view path, std::string_view format, int64_t analysis_size,
                              std::string_view last_path) {
  Stream general;
  general.Kind = "General";
  general.Fields.push_back({"Complete name", std::string(path)});
  general.Fields.push_back({"Format", std::string(format)});
  general.Fields.push_back({"File size", formatBytes(analysis_size)});
  if (!last_path.empty() && !hasGeneralField(general.Fields, "CompleteName_Last")) {
    general.Fields.push_back({"CompleteName_Last", std::string(last_path)});
  }

  // The same facts again for the seed, where an entry pairs a raw value with its display text:
  // 3145728 bytes are kept as "3145728" beside "3.00 MiB".
  canonicalStreamBuilder builder = newCanonicalStreamBuilder("General");
  builder.Text("Complete name", path);
  builder.Fill("Format", format, "Format", format);
  builder.Fill("FileSize", std::to_string(analysis_size), "File size", formatBytes(analysis_size));
  if (!last_path.empty()) builder.Text("CompleteName_Last", last_path);
  Stream snapshot = builder.Snapshot(false, false, false, false);
  // Just the seed and its policy are taken from the snapshot; the text fields pushed above stay as
  // they are.
  general.canonicalSeed = std::move(snapshot.canonicalSeed);
  general.canonicalPolicy = snapshot.canonicalPolicy;
  return general;
}

// The frame rate comes first because the duration checks below return early, and a file without a
// usable duration still gets its frame rate line.
void applySharedGeneralFinishing(Stream& general, const std::vector<Stream>& streams, std::string_view format,
                                 const ContainerInfo& info, int64_t analysis_size) {
  for (const Stream& s : streams) {
    if (s.Kind != "Video") continue;
    // Matroska streams are read through the seed's text and other formats through their text
    // fields; a rate found only on the other side is not seen.
    const std::string rate = format == kFormatMatroska ? canonicalSeedTextValue(s, "Frame rate").value_or("")
                                                       : firstGeneralFieldText(s.Fields, "Frame rate");
    // A video stream without a rate does not end the search, so a later one can still supply it.
    if (rate.empty()) continue;
    std::string value = rate;
    if (generalFrameRateDropsRatio(format) && rate.find('(') != std::string::npos) {
      // "23.976 (24000/1001) FPS" splits into three words and the first is kept, giving "23.976
      // FPS". A rate without a parenthesis is copied whole.
      const std::vector<std::string> words = strings::Fields(rate);
      value = (words.empty() ? std::string() : words.front()) + " FPS";
    }
    // A frame rate already in General wins over the one found here.
    if (!hasGeneralField(general.Fields, "Frame rate")) general.Fields.push_back({"Frame rate", value});
    break;
  }

  // DVD Video leaves here even with a valid duration, so it gets neither a duration nor an overall
  // bit rate from this function.
  if (info.DurationSeconds <= 0 || !possibleDurationSeconds(info.DurationSeconds) || format == kFormatDVDVideo) return;
  general.Fields.push_back({"Duration", formatDuration(info.DurationSeconds)});
  // Bytes over a duration of next to nothing make no true rate.
  const double rate = static_cast<double>(analysis_size) * 8 / info.DurationSeconds;
  // 100000000 bytes over 10 s make 80000000 bits per second. An impossible rate drops the mode and
  // the rate, while the duration pushed above stays.
  if (!possibleBitRate(rate)) return;
  if (!generalSkipsOverallMode(format)) {
    general.Fields.push_back(
        {"Overall bit rate mode", info.OverallBitRateMode.empty() ? "Variable" : info.OverallBitRateMode});
  }
  general.Fields.push_back({"Overall bit rate", formatBitrate(rate)});
}

// Works in two passes: the first adds structured keys that the seed lacks, the second adds text
// for labels that have none there. What the seed already holds wins over a differing text field.
void finalizeCanonicalGeneralFields(Stream* general) {
  if (general == nullptr) return;
  for (const jsonKV& member : mapStreamFieldsToJSON("General", general->Fields)) {
    bool present = false;
    for (const fieldEntry& e : general->canonicalSeed) {
      if (isStructuredMatch(e, member.Key)) {
        present = true;
        break;
      }
    }
    if (present) continue;
    std::string value = member.Val;
    const fieldSpecLookup spec = structuredFieldSpec("General", member.Key);
    if (spec.Found && spec.Spec.Measure == measureDuration) {
      // The mapped duration is in seconds but the seed keeps milliseconds, so "0.125" is stored as
      // "125". Text that does not convert is stored unchanged.
      if (std::optional<std::string> ms = decimalSecondsToMilliseconds(member.Val)) value = *ms;
    }
    replaceCanonicalSeedFill(general, member.Key, value, "", "");
    // Counted on the mapped value, not the converted one, because milliseconds shift the point:
    // "0.0421" has four decimals but "42.1" has one.
    const int64_t digits = decimalFractionDigits(member.Val);
    if (digits > 3) {
      // The entry is searched for again because the fill above may just have added it.
      for (fieldEntry& e : general->canonicalSeed) {
        if (isStructuredMatch(e, member.Key)) {
          e.StructuredDecimals = static_cast<uint8_t>(digits);
          break;
        }
      }
    }
  }
  for (const Field& f : general->Fields) {
    if (!canonicalSeedTextValue(*general, f.Name)) replaceCanonicalSeedText(general, f.Name, f.Value);
  }
}

// The version counts only for a file directly inside BDMV/STREAM; folder names are compared
// without regard to case, so bdmv/stream also fits. Any failure on the way gives an empty version.
std::string bdavIndexVersion(std::string_view path) {
  const std::filesystem::path file(path);
  const std::filesystem::path stream_dir = file.parent_path();
  const std::filesystem::path bdmv = stream_dir.parent_path();
  if (!strings::EqualFold(stream_dir.filename().string(), "STREAM") ||
      !strings::EqualFold(bdmv.filename().string(), "BDMV")) {
    return {};
  }
  // The index is opened confined beneath the BDMV folder: a link out of it is refused.
  auto index = files::ResolveWithin(bdmv, "index.bdmv");
  if (!index) return {};
  const int fd = ::open(index->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char head[kIndexHeaderBytes];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  (void)::close(fd);
  // A failed read returns -1 and an empty file 0; both become an empty view, which the length test
  // below turns down.
  const std::string_view got(head, n > 0 ? static_cast<size_t>(n) : 0);
  if (got.size() < kIndexHeaderBytes || !got.starts_with(kIndexMagic)) return {};
  // "INDX0200" gives "0200". The four characters are not checked to be digits.
  return std::string(got.substr(kIndexMagic.size()));
}

// A known index version decides alone, whatever the streams are. Otherwise the streams decide:
// HEVC with one video, one audio and no text gets 127900000, and a second audio stream without PCM
// lowers that to 109000000.
std::string bdavOverallBitRateMaximum(std::string_view path, bool has_hevc_video, bool has_pcm_audio,
                                      int64_t video_count, int64_t audio_count, int64_t text_count) {
  const std::string version = bdavIndexVersion(path);
  if (version == "0200") return std::string(kBDAVMaximumBD);
  if (version == "0300") return std::string(kBDAVMaximumUHD);
  if (!has_hevc_video) return std::string(kBDAVMaximumBD);
  if (has_pcm_audio) return std::string(kBDAVMaximumUHDHigh);
  if (video_count == 1 && audio_count == 1 && text_count == 0) return std::string(kBDAVMaximumUHDHigh);
  return std::string(kBDAVMaximumUHD);
}

// Only HEVC can be refused: by any text stream, or when the two audio counts differ, as with two
// audio streams of which one has a size.
bool shouldApplyBDAVSizing(std::string_view video_format, int64_t audio_count, int64_t audio_with_size,
                           int64_t text_count) {
  if (video_format != "HEVC") return true;
  if (text_count > 0) return false;
  if (audio_count == 0) return true;
  return audio_count == audio_with_size;
}

}  // namespace pomex::darodirar::analyser
