/*
 * Turns one visual sample entry into text fields, a canonical seed and the codec configuration.
 * parseVisualSampleEntry reads the fixed fields, hands AVC, HEVC and VP9 entries to their own
 * configuration step, then adds container colour, profile and bit rate. Two outputs grow side by
 * side on the way: the list of text fields and the structured facts, which are joined into the
 * seed at the end. Order matters, because later steps relabel or build on facts written by earlier
 * ones.
 */
#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/format.h"
#include "darodirar/analyser/codec/avc_report.h"
#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/video_colour_report.h"
#include "darodirar/analyser/container/mp4/mp4_box.h"
#include "darodirar/analyser/container/mp4/mp4_canonical.h"
#include "darodirar/analyser/container/mp4/mp4_color.h"
#include "darodirar/analyser/container/mp4/mp4_entry_boxes.h"
#include "darodirar/analyser/container/mp4/mp4_sample_entry.h"
#include "darodirar/analyser/report/display_format.h"

namespace pomex::darodirar::analyser {

namespace {

// The 8-byte header and the 78 bytes of VisualSampleEntry fields come before the child boxes.
constexpr int64_t kMP4VisualChildren = 86;

std::string mp4Visual3(double value) { return Sprintf("%.3f", value); }

bool mp4IsAVCEntry(std::string_view type) { return type == "avc1" || type == "avc3"; }
bool mp4IsHEVCEntry(std::string_view type) { return type == "hvc1" || type == "hev1"; }

std::string_view mp4VisualFormatInfo(std::string_view type) {
  if (mp4IsAVCEntry(type)) return "Advanced Video Codec";
  if (mp4IsHEVCEntry(type)) return "High Efficiency Video Coding";
  if (type == "mp4v") return "MPEG-4 Visual";
  return {};
}

// The profile is empty except for the ProRes types, whose four letters name it. Both views point
// at literals and stay valid after the return.
struct mp4OtherVisual {
  std::string_view format;
  std::string_view profile;
};

// Formats of the visual entries outside the table that name their codec in the type alone.
mp4OtherVisual mp4OtherVisualFormat(std::string_view type) {
  static constexpr std::pair<std::string_view, mp4OtherVisual> kTypes[] = {
      {"apco", {"ProRes", "422 Proxy"}},
      {"apcs", {"ProRes", "422 LT"}},
      {"apcn", {"ProRes", "422"}},
      {"apch", {"ProRes", "422 HQ"}},
      {"ap4h", {"ProRes", "4444"}},
      {"ap4x", {"ProRes", "4444 XQ"}},
      {"av01", {"AV1", ""}},
      {"vp08", {"VP8", ""}},
      {"jpeg", {"JPEG", ""}},
      {"mjpa", {"JPEG", ""}},
      {"mjpb", {"JPEG", ""}},
      {"png ", {"PNG", ""}},
  };
  for (const auto& [code, other] : kTypes) {
    // Exact codes are tried before the MPEG-2 prefixes below.
    if (code == type) return other;
  }
  // MPEG-2 video as QuickTime names it: plain, HDV, XDCAM (EX, HD, HD422) and IMX.
  static constexpr std::string_view kMPEG2Prefixes[] = {"hdv", "xdv", "xd5", "xdh", "mx3", "mx4", "mx5"};
  // A prefix stands for a family whose fourth letter varies: "xd5b" matches "xd5".
  if (type == "m2v1" || type == "mp2v" ||
      std::ranges::any_of(kMPEG2Prefixes, [&](std::string_view prefix) { return type.starts_with(prefix); })) {
    return {"MPEG Video", ""};
  }
  // An empty format leaves Format unset in the result, so the name from the type table stays in
  // use.
  return {};
}

// Differs from the Format/Info text for AVC alone, "Coding" here against "Codec" there.
std::string_view mp4VisualCodecInfo(std::string_view type) {
  if (mp4IsAVCEntry(type)) return "Advanced Video Coding";
  return mp4VisualFormatInfo(type);
}

}  // namespace

std::string parseMP4VisualCompressorName(std::span<const uint8_t> entry) {
  // The compressor name takes 32 bytes from offset 50, a length byte and 31 characters, so it ends
  // at 82.
  if (entry.size() < 82) return {};
  size_t n = entry[50];
  if (n == 0) return {};
  // A length byte above 31 would reach into the fields after the name.
  n = std::min<size_t>(n, 31);
  std::string name(reinterpret_cast<const char*>(entry.data() + 51), n);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  // Blanks are trimmed after the NULs, so padding of spaces followed by NULs goes away as a whole.
  // A name of blanks only becomes empty.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  size_t start = 0;
  while (start < name.size() && blank(name[start])) ++start;
  return name.substr(start);
}

// Without an avcC box found stays false and the facts are left alone, but the colour space field
// is still added.
mp4AVCEntryConfig applyMP4AVCSampleEntryConfig(std::span<const uint8_t> entry, uint64_t width, uint64_t height,
                                               std::vector<Field>& fields, canonicalStructuredFacts& facts) {
  mp4AVCEntryConfig out;
  if (const auto avcC = findMP4EntryBox(entry, kMP4VisualChildren, "avcC")) {
    avcConfigDetails details = parseAVCConfigDetails(*avcC);
    out.found = true;
    out.box.assign(avcC->begin(), avcC->end());
    out.config = std::move(details.config);
    out.sps = details.sps;
    fields.insert(fields.end(), details.fields.begin(), details.fields.end());
    fields.push_back({"Codec configuration box", "avcC"});
    const h264SPSInfo& sps = out.sps;
    // A size the entry leaves at 0 has no stored line. Without an SPS the height is rounded up to
    // whole macroblocks but the width is taken as shown.
    const videoCodedSize coded{.width = sps.CodedWidth != 0 && width > 0 ? sps.CodedWidth : width,
                               .height = height > 0 ? sps.CodedHeight : 0,
                               .macroblocks = true};
    for (const videoReportField& f : videoStoredSizeFields(width, height, coded)) facts.SetSame(f.key, f.value);
    for (const videoReportField& f : videoColourFields(videoColourOf(sps), {})) facts.SetSame(f.key, f.value);
    // A ratio of 1:1 adds nothing, and zero terms or sizes are kept out of the divisions.
    if (sps.HasSAR && sps.SARWidth > 0 && sps.SARHeight > 0 && sps.SARWidth != sps.SARHeight && width > 0 &&
        height > 0) {
      const double par = static_cast<double>(sps.SARWidth) / static_cast<double>(sps.SARHeight);
      facts.SetSame("PixelAspectRatio", mp4Visual3(par));
      // For 720 x 576 with a sample ratio of 16:15 the pixel ratio is 1.067 and the original
      // display ratio 1.067 * 1.25 = 1.333.
      facts.SetSame("DisplayAspectRatio_Original",
                    mp4Visual3(par * (static_cast<double>(width) / static_cast<double>(height))));
    }
    // Here the coded picture is wider than the entry says, as with 1920 coded for 1912 x 1080. The
    // pixels are then given as square and the display ratio comes from the entry's own size,
    // 1.770.
    if (sps.CodedWidth > width && width > 0 && height > 0) {
      facts.SetSame("PixelAspectRatio", "1.000");
      facts.SetSame("DisplayAspectRatio", mp4Visual3(static_cast<double>(width) / static_cast<double>(height)));
    }
  }
  addMP4FieldUnlessPresent(fields, "Color space", "YUV");
  return out;
}

// Works through the hvcC box in three steps: the configuration record, the facts on size and
// colour, then the SEI messages held in the box. Without the box everything returned is empty.
// facts may be null, and the text fields are then still built.
mp4HEVCEntryDetails parseMP4HEVCSampleEntryDetails(std::span<const uint8_t> entry, uint64_t width, uint64_t height,
                                                   canonicalStructuredFacts* facts) {
  mp4HEVCEntryDetails out;
  const auto hvcC = findMP4EntryBox(entry, kMP4VisualChildren, "hvcC");
  if (!hvcC) return out;
  hevcConfig config = parseHEVCConfig(*hvcC);
  out.box.assign(hvcC->begin(), hvcC->end());
  out.fields = std::move(config.fields);
  out.config = config.info;
  out.sps = config.info.sps;
  out.fields.push_back({"Codec configuration box", "hvcC"});
  out.fields.push_back({"Color space", "YUV"});
  const auto set = [&](std::string_view key, std::string_view value) {
    if (facts != nullptr) facts->SetSame(key, value);
  };
  const h264SPSInfo& sps = out.sps;
  // A size the entry leaves at 0 has no stored line.
  for (const videoReportField& f : videoStoredSizeFields(
           width, height, {.width = width != 0 ? sps.CodedWidth : 0, .height = height != 0 ? sps.CodedHeight : 0})) {
    set(f.key, f.value);
  }
  // An HEVC entry states a description only with the VUI's colour codes.
  videoColourOptions colourOptions;
  colourOptions.rangeAloneIsDescription = false;
  for (const videoReportField& f : videoColourFields(videoColourOf(sps), colourOptions)) set(f.key, f.value);
  // Encoder settings are passed on as a field only together with a library name, so settings
  // without one stay in the SEI record alone.
  parseHEVCConfigSEI(*hvcC, &out.sei);
  if (!out.sei.x265Library.empty()) {
    addMP4FieldUnlessPresent(out.fields, "Writing library", out.sei.x265Library);
    if (!out.sei.x265Settings.empty()) addMP4FieldUnlessPresent(out.fields, "Encoding settings", out.sei.x265Settings);
  }
  return out;
}

void parseMP4VP9SampleEntry(std::span<const uint8_t> entry, canonicalStructuredFacts* facts,
                            std::vector<Field>& fields) {
  // With null facts the values go into a local set that is dropped on return, which spares a null
  // check at each write.
  canonicalStructuredFacts scratch;
  canonicalStructuredFacts& f = facts != nullptr ? *facts : scratch;
  // The 12 bytes are version and flags (4), profile, level, a packed byte, three colour codes and
  // a 2-byte length.
  if (const auto vpcC = findMP4EntryBox(entry, kMP4VisualChildren, "vpcC"); vpcC && vpcC->size() >= 12) {
    const std::span<const uint8_t> c = *vpcC;
    f.SetSame("Format_Profile", Sprintf("%d", c[4]));
    // The packed byte holds depth in its top 4 bits, chroma in the next 3 and the range flag in
    // the last: 0x82 is 8 bits, chroma code 1 and limited range.
    if (const int depth = c[6] >> 4; depth != 0) {
      f.SetSame("BitDepth", Sprintf("%d", depth));
      addMP4FieldUnlessPresent(fields, "Bit depth", Sprintf("%d bits", depth));
    }
    const int chromaCode = (c[6] >> 1) & 7;
    // Codes 0 and 1 are both 4:2:0 and differ in where the chroma samples sit. Codes 4 to 7 give
    // no subsampling.
    const std::string_view chroma = chromaCode <= 1   ? "4:2:0"
                                    : chromaCode == 2 ? "4:2:2"
                                    : chromaCode == 3 ? "4:4:4"
                                                      : "";
    if (!chroma.empty()) {
      f.SetSame("ChromaSubsampling", chroma);
      addMP4FieldUnlessPresent(fields, "Chroma subsampling", chroma);
    }
    f.SetSame("ColorSpace", "YUV");
    addMP4FieldUnlessPresent(fields, "Color space", "YUV");
    applyMP4ColorFacts(f, "Stream", mp4ColorPrimariesName(c[7]), mp4TransferName(c[8]), mp4MatrixName(c[9]),
                       (c[6] & 1) != 0 ? "Full" : "Limited", true);
  }
  // This part does not depend on vpcC. parseVisualSampleEntry has put in a ratio field by now, so
  // putMP4Field is used instead of the variant that leaves a present field alone.
  if (entry.size() >= 36) {
    const uint16_t width = mp4U16(entry, 32);
    const uint16_t height = mp4U16(entry, 34);
    if (width != 0 && height != 0) {
      f.SetSame("PixelAspectRatio", "1.000");
      const std::string ratio = mp4Visual3(static_cast<double>(width) / height);
      f.SetSame("DisplayAspectRatio", ratio);
      putMP4Field(fields, "Display aspect ratio", ratio);
    }
  }
}

mp4SampleEntryInfo parseVisualSampleEntry(std::span<const uint8_t> entry, std::string_view entryType) {
  // Width and height are the 16-bit values at 32 and 34, so 36 bytes are the least that holds
  // both. A shorter entry gives an empty record.
  if (entry.size() < 36) return {};
  const uint64_t width = mp4U16(entry, 32);
  const uint64_t height = mp4U16(entry, 34);
  canonicalStructuredFacts facts;
  std::vector<Field> fields = {{"Codec ID", std::string(entryType)}};
  if (const std::string_view info = mp4VisualFormatInfo(entryType); !info.empty()) {
    fields.push_back({"Format/Info", std::string(info)});
  }
  if (width > 0) fields.push_back({"Width", formatThousands(static_cast<int64_t>(width)) + " pixels"});
  if (height > 0) fields.push_back({"Height", formatThousands(static_cast<int64_t>(height)) + " pixels"});
  if (width > 0 && height > 0) {
    if (std::string ratio = formatAspectRatio(width, height); !ratio.empty()) {
      fields.push_back({"Display aspect ratio", std::move(ratio)});
    }
  }
  if (std::string name = parseMP4VisualCompressorName(entry); !name.empty()) {
    fields.push_back({"Writing library", std::move(name)});
  }

  // The seed carries what the canonical step needs besides fields and facts. Its configuration
  // parts stay at their defaults for types other than AVC and HEVC.
  mp4VisualSeedInfo seed;
  seed.codecID = std::string(entryType);
  seed.width = width;
  seed.height = height;
  mp4AVCEntryConfig avc;
  mp4HEVCEntryDetails hevc;
  if (mp4IsAVCEntry(entryType)) {
    avc = applyMP4AVCSampleEntryConfig(entry, width, height, fields, facts);
    if (avc.found) {
      seed.hasAVCConfig = true;
      seed.avcConfig = avc.config;
      seed.sps = avc.sps;
    }
  } else if (mp4IsHEVCEntry(entryType)) {
    hevc = parseMP4HEVCSampleEntryDetails(entry, width, height, &facts);
    // The encoder's own SEI names the library better than the compressor name does.
    for (const Field& f : hevc.fields) {
      if (f.Name == "Writing library") {
        putMP4Field(fields, f.Name, f.Value);
      } else {
        fields.push_back(f);
      }
    }
    seed.hasHEVCConfig = true;
    seed.hevcConfig = hevc.config;
    seed.sps = hevc.sps;
    seed.writingLibrary = hevc.sei.x265Library;
    seed.encodingSettings = hevc.sei.x265Settings;
  } else if (entryType == "vp09") {
    parseMP4VP9SampleEntry(entry, &facts, fields);
  }

  // The container's colour box is applied after the codec configuration has written its facts, and
  // the text fields are made from the facts last.
  applyMP4ContainerColor(entry, facts);
  applyMP4ContainerColorText(fields, facts);
  // parseMP4VP9SampleEntry files its colour facts under "Stream", although they come from a box of
  // the entry. The three source facts listed here are renamed where they hold a value, which is
  // possible only once the colour steps are done.
  if (entryType == "vp09") {
    for (const std::string_view key :
         {"colour_description_present_Source", "colour_primaries_Source", "transfer_characteristics_Source"}) {
      if (!facts.Canonical(key).empty()) facts.SetSame(key, "Container");
    }
  }
  // Both flags are needed: an SPS that says nothing about a fixed rate must not be reported as
  // variable.
  if (seed.sps.HasFixedFrameRate && !seed.sps.FixedFrameRate) facts.SetSame("FrameRate_Mode_Original", "VFR");
  const mp4OtherVisual other = mp4OtherVisualFormat(entryType);
  if (!other.profile.empty()) {
    seed.profile = std::string(other.profile);
    fields.push_back({"Format profile", seed.profile});
  }

  if (const mp4Btrt btrt = parseBtrt(entry, kMP4VisualChildren); btrt.found) {
    // The maximum stands in when no average is given. With average 0 and maximum 8,000,000 the one
    // line is a bit rate of 8,000,000, while an average of 5,000,000 adds the maximum as a second
    // line.
    const uint32_t rate = btrt.avgBitrate != 0 ? btrt.avgBitrate : btrt.maxBitrate;
    if (rate > 0) {
      addMP4FieldUnlessPresent(fields, "Bit rate", formatBitrate(rate));
      facts.SetSame("BitRate", Sprintf("%d", rate));
    }
    if (btrt.avgBitrate > 0 && btrt.avgBitrate < btrt.maxBitrate) {
      addMP4FieldUnlessPresent(fields, "Maximum bit rate", formatBitrate(btrt.maxBitrate));
      facts.SetSame("BitRate_Maximum", Sprintf("%d", btrt.maxBitrate));
    }
  }
  if (const std::string_view info = mp4VisualCodecInfo(entryType); !info.empty()) {
    fields.push_back({"Codec ID/Info", std::string(info)});
  }

  mp4SampleEntryInfo out;
  // The seed is built from fields and so has to come before the move in the next statement.
  out.canonicalSeed = canonicalMP4VisualSampleSeed(fields, facts, seed);
  out.Fields = std::move(fields);
  out.Width = width;
  out.Height = height;
  out.Format = std::string(other.format);
  if (mp4IsHEVCEntry(entryType)) {
    out.hevcNALLengthSize = hevc.config.nalLengthSize;
    out.hevcSEI = hevc.sei;
    out.codecConfig = std::move(hevc.box);
    // An empty Dolby Vision record is passed over, and hasDolbyVision follows the parser's own
    // verdict, so a record it rejects does not set the flag.
    if (const auto record = findDolbyVisionConfig(entry); record && !record->empty()) {
      const dolbyVisionConfigResult dv = parseDolbyVisionConfig(*record);
      out.dolbyVision = dv.config;
      out.hasDolbyVision = dv.ok;
    }
    // Only the presence of the two boxes is noted here. applyMP4HEVCProbe gets these flags with
    // the track and can tell container values from those of the stream.
    out.hevcContainerMastering = findMP4BoxByName(entry, "mdcv").has_value();
    out.hevcContainerCLL = findMP4BoxByName(entry, "clli").has_value();
  } else if (avc.found) {
    // An AVC entry without avcC skips this branch and keeps a NAL length size of 0 and no
    // parameter sets.
    out.avcNALLengthSize = avc.config.nalLengthSize;
    out.avcSPS = avc.sps;
    out.avcParameterSets = avc.config.parameterSets;
    out.codecConfig = std::move(avc.box);
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
