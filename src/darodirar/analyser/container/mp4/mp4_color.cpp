/*
 * Names the colour codes of a visual sample entry and merges them into the track's facts, which
 * are the only state the steps share. The values from the codec configuration have to be in the
 * facts before the colr box is applied, because the merge tells agreement from replacement by what
 * it already finds there. The text step copies the outcome into the report fields, so it belongs
 * after both. An empty name stands for "nothing stated" throughout and never replaces a value.
 */
#include "darodirar/analyser/container/mp4/mp4_color.h"

#include <array>
#include <utility>

#include "darodirar/analyser/codec/video_colour_report.h"
#include "darodirar/analyser/container/mp4/mp4_box.h"
#include "darodirar/analyser/container/mp4/mp4_entry_boxes.h"

namespace pomex::darodirar::analyser {

namespace {

// Child boxes of a visual entry start after the 8-byte box header and 78 bytes of fixed fields: 8
// + 78 = 86, counted from the entry's size field.
constexpr int64_t kMP4VisualChildOffset = 86;

std::string mp4ColorSuffixed(std::string_view key, std::string_view suffix) {
  return std::string(key) + std::string(suffix);
}

}  // namespace

// Codes outside the list, such as 2 (unspecified), give an empty string, which the merge takes as
// no value.
std::string mp4ColorPrimariesName(uint16_t code) {
  switch (code) {
    case 1:
      return "BT.709";
    case 4:
      return "BT.470M";
    case 5:
      return "BT.470BG";
    case 6:
      return "BT.601 NTSC";
    case 7:
      return "SMPTE 240M";
    case 8:
      return "Film";
    case 9:
      return "BT.2020";
    case 10:
      return "SMPTE ST 428-1";
    default:
      return {};
  }
}

std::string mp4TransferName(uint16_t code) {
  // The code is the index, so the empty strings for 0, 2 and 3 hold the later names in place: 16
  // must land on PQ and 18 on HLG.
  static constexpr std::array<std::string_view, 19> kNames = {"",
                                                              "BT.709",
                                                              "",
                                                              "",
                                                              "BT.470M",
                                                              "BT.470BG",
                                                              "SMPTE 170M",
                                                              "SMPTE 240M",
                                                              "Linear",
                                                              "Log",
                                                              "Log Sqrt",
                                                              "IEC 61966-2-4",
                                                              "BT.1361",
                                                              "IEC 61966-2-1",
                                                              "BT.2020 10-bit",
                                                              "BT.2020 12-bit",
                                                              "PQ",
                                                              "SMPTE ST 428-1",
                                                              "HLG"};
  // The bound is checked before indexing because the code comes straight from the file; 19 and
  // above give an empty string.
  return code < kNames.size() ? std::string(kNames[code]) : std::string();
}

std::string mp4MatrixName(uint16_t code) {
  switch (code) {
    case 1:
      return "BT.709";
    case 4:
      return "FCC";
    case 5:
      return "BT.470BG";
    case 6:
      return "BT.601";
    case 7:
      return "SMPTE 240M";
    case 8:
      return "YCgCo";
    case 9:
      return "BT.2020 non-constant";
    case 10:
      return "BT.2020 constant";
    default:
      return {};
  }
}

void applyMP4ColorFacts(canonicalStructuredFacts& facts, std::string_view source, std::string_view primaries,
                        std::string_view transfer, std::string_view matrix, std::string_view range, bool hasRange) {
  videoColour colour;
  colour.source = std::string(source);
  colour.primaries.value = std::string(primaries);
  colour.transfer.value = std::string(transfer);
  colour.matrix.value = std::string(matrix);
  // Without hasRange the range argument is ignored and the field keeps its default.
  if (hasRange) colour.range.value = std::string(range);
  // One named value out of the three is enough to count as a description. A range by itself is
  // not, which the option below also says.
  colour.described = !primaries.empty() || !transfer.empty() || !matrix.empty();
  videoColourOptions options;
  options.rangeAloneIsDescription = false;
  // Without a source the values stand alone (SetSame drops the empty "_Source" values).
  for (const videoReportField& f : videoColourFields(colour, options)) facts.SetSame(f.key, f.value);
}

// Container wins over stream, and the stream's value is kept beside it. With BT.709 in the facts
// and BT.2020 from the container, the key becomes BT.2020 with source "Container", and "_Original"
// holds BT.709 with source "Stream". Equal values only change the source to "Container / Stream".
void mergeMP4ContainerColorFact(canonicalStructuredFacts& facts, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  const std::string current = facts.Canonical(key);
  const std::string source = mp4ColorSuffixed(key, "_Source");
  if (current.empty()) {
    facts.SetSame(key, value);
    facts.SetSame(source, "Container");
  } else if (current == value) {
    facts.SetSame(source, "Container / Stream");
  } else {
    facts.SetSame(mp4ColorSuffixed(key, "_Original"), current);
    facts.SetSame(mp4ColorSuffixed(key, "_Original_Source"), "Stream");
    facts.SetSame(key, value);
    facts.SetSame(source, "Container");
  }
}

void applyMP4ContainerColor(std::span<const uint8_t> entry, canonicalStructuredFacts& facts) {
  const auto colr = findMP4EntryBox(entry, kMP4VisualChildOffset, "colr");
  // Four bytes of type and three 16-bit codes make 10. With no box, or a shorter one, whatever the
  // facts hold came from the stream and is labelled so.
  if (!colr || colr->size() < 10) {
    for (const std::string_view key : {"colour_description_present", "colour_range", "colour_primaries",
                                       "transfer_characteristics", "matrix_coefficients"}) {
      if (!facts.Canonical(key).empty()) facts.SetSame(mp4ColorSuffixed(key, "_Source"), "Stream");
    }
    return;
  }
  const std::string_view type(reinterpret_cast<const char*>(colr->data()), 4);
  // Other colour types, such as an embedded ICC profile, carry no codes at these offsets.
  if (type != "nclc" && type != "nclx") return;
  const std::string primaries = mp4ColorPrimariesName(mp4U16(*colr, 4));
  const std::string transfer = mp4TransferName(mp4U16(*colr, 6));
  const std::string matrix = mp4MatrixName(mp4U16(*colr, 8));
  mergeMP4ContainerColorFact(facts, "colour_primaries", primaries);
  mergeMP4ContainerColorFact(facts, "transfer_characteristics", transfer);
  mergeMP4ContainerColorFact(facts, "matrix_coefficients", matrix);
  // Only nclx has the range byte after the codes, at offset 10, so it needs 11 bytes. The flag is
  // the top bit: 0x80 gives Full, 0x00 gives Limited.
  if (type == "nclx" && colr->size() >= 11) {
    mergeMP4ContainerColorFact(facts, "colour_range", ((*colr)[10] & 0x80) != 0 ? "Full" : "Limited");
  }
  // Codes that all lack a name do not count as a description.
  if (!primaries.empty() || !transfer.empty() || !matrix.empty()) {
    mergeMP4ContainerColorFact(facts, "colour_description_present", "Yes");
  }
}

void applyMP4ContainerColorText(std::vector<Field>& fields, const canonicalStructuredFacts& facts) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPairs = {{
      {"colour_range", "Color range"},
      {"colour_primaries", "Color primaries"},
      {"transfer_characteristics", "Transfer characteristics"},
      {"matrix_coefficients", "Matrix coefficients"},
  }};
  // Every colour value the facts hold gets its line, not only a container override: the HEVC
  // configuration and the vpcC box state their colour as facts alone, and a colr box that agrees
  // with the stream leaves no "_Original".
  for (const auto& [key, label] : kPairs) {
    // This overwrites a line already under the label, while the "_Original" line below gives way
    // to one that exists.
    if (const std::string value = facts.Canonical(key); !value.empty()) putMP4Field(fields, label, value);
    const std::string original = facts.Canonical(mp4ColorSuffixed(key, "_Original"));
    if (!original.empty()) addMP4FieldUnlessPresent(fields, mp4ColorSuffixed(key, "_Original"), original);
  }
}

}  // namespace pomex::darodirar::analyser
