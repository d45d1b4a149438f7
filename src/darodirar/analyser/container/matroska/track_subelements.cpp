/*
 * Turns the payloads of a Matroska track's nested elements into plain settings structs. Each
 * parser walks the direct children of its payload, picks them by ID and hands nested masters to
 * the next parser down: video to colour to mastering metadata, and track encodings to one encoding
 * to its compression. A child that is absent or can't be read leaves the default in place. Colour
 * values carry the name of their source, which the helpers at the end use to tell container values
 * from stream values. The CRC search stands apart and walks raw buffer positions itself, with a
 * depth limit.
 */
#include "darodirar/analyser/container/matroska/track_subelements.h"

#include <array>
#include <cmath>
#include <numbers>

#include "base/format.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/video_colour.h"

namespace pomex::darodirar::analyser {

namespace {

// The IDs keep their EBML length marker bits. 0xB0 begins with bit 1 and is one byte long, while
// 0x54B0 begins with 01 and takes two, so the two are unrelated elements.
constexpr uint64_t kIDPixelWidth = 0xB0;
constexpr uint64_t kIDPixelHeight = 0xBA;
constexpr uint64_t kIDDisplayWidth = 0x54B0;
constexpr uint64_t kIDDisplayHeight = 0x54BA;
constexpr uint64_t kIDDisplayUnit = 0x54B2;
constexpr uint64_t kIDAspectRatioType = 0x54B3;
constexpr uint64_t kIDStereoMode = 0x53B8;
constexpr uint64_t kIDPixelCropBottom = 0x54AA;
constexpr uint64_t kIDPixelCropTop = 0x54BB;
constexpr uint64_t kIDPixelCropLeft = 0x54CC;
constexpr uint64_t kIDPixelCropRight = 0x54DD;
constexpr uint64_t kIDColour = 0x55B0;
constexpr uint64_t kIDMatrix = 0x55B1;
constexpr uint64_t kIDRange = 0x55B9;
constexpr uint64_t kIDTransfer = 0x55BA;
constexpr uint64_t kIDPrimaries = 0x55BB;
constexpr uint64_t kIDMaxCLL = 0x55BC;
constexpr uint64_t kIDMaxFALL = 0x55BD;
constexpr uint64_t kIDMastering = 0x55D0;
constexpr uint64_t kIDChannels = 0x9F;
constexpr uint64_t kIDSamplingFrequency = 0xB5;
constexpr uint64_t kIDOutputSamplingFrequency = 0x78B5;
constexpr uint64_t kIDBitDepth = 0x6264;
constexpr uint64_t kIDContentEncoding = 0x6240;
constexpr uint64_t kIDContentEncodingType = 0x5033;
constexpr uint64_t kIDContentEncodingScope = 0x5032;
constexpr uint64_t kIDContentCompression = 0x5034;
constexpr uint64_t kIDContentCompAlgo = 0x4254;
constexpr uint64_t kIDContentCompSettings = 0x4255;

// Writes only on a successful read, so the caller's preset survives a bad element; a content
// encoding scope, for example, stays 1.
void setUnsigned(std::span<const uint8_t> data, uint64_t* field) {
  if (const ebmlNumber n = readUnsigned(data); n.ok) *field = n.value;
}
// The flag records that a value was read, even if that value is 0. Pass null where presence
// doesn't matter.
void setFloatOrInteger(std::span<const uint8_t> data, double* field, bool* seen) {
  if (const ebmlFloat f = readFloatOrInteger(data); f.ok) {
    *field = f.value;
    if (seen != nullptr) *seen = true;
  }
}

// The master elements the CRC scan descends into.
constexpr std::array<uint64_t, 23> kCRCMasters{0x80,   0xA0,   0xAE,       0xB6,       0xE0,       0xE1,
                                               0x45B9, 0x4DBB, 0x55B0,     0x55D0,     0x61A7,     0x63C0,
                                               0x67C8, 0x7373, 0x1043A770, 0x114D9B74, 0x1254C367, 0x1549A966,
                                               0x1654AE6B, 0x18538067, 0x1941A469, 0x1A45DFA3, 0x1F43B675};

// Elements outside the list are stepped over whole, so a CRC-32 inside one of them isn't found.
bool isCRCMaster(uint64_t id) {
  for (uint64_t m : kCRCMasters) {
    if (m == id) return true;
  }
  return false;
}

// Searches the siblings between start and end, going depth first into master elements, and stops
// at the first CRC-32. An unreadable ID or size ends this level with false, but the caller's level
// goes on with its next sibling.
bool scanCRCLevel(std::span<const uint8_t> buffer, size_t start, size_t end, int depth) {
  if (end > buffer.size()) end = buffer.size();
  size_t position = start;
  while (position < end) {
    const ebmlVint id = readVintID(buffer, position);
    if (!id.ok) return false;
    const ebmlVint size = readVintSize(buffer, position + id.length);
    if (!size.ok) return false;
    const size_t data = position + id.length + size.length;
    size_t child_end = buffer.size();
    // A negative size, or one larger than the bytes left, makes the child run to the end of the
    // buffer. With 100 bytes and data at 6, size 10 ends the child at 16, while size 200 ends it
    // at 100. The limit is the whole buffer, not this level's end.
    if (size.size >= 0 && static_cast<uint64_t>(size.size) <= buffer.size() - data) {
      child_end = data + static_cast<size_t>(size.size);
    }
    if (id.value == kMkvIDCRC32) return true;
    // The depth test comes before the recursive call and bounds the recursion on deeply nested
    // input. A master at the limit is skipped, not treated as an error.
    if (isCRCMaster(id.value) && depth < kMatroskaCRCScanMaxDepth &&
        scanCRCLevel(buffer, data, child_end, depth + 1)) {
      return true;
    }
    // A child that runs to the end of the buffer ends this level too: its content was searched
    // (or is too deep), so nothing after it is revisited.
    position = child_end;
  }
  return false;
}

// Matches a substring, so a combined source such as "Container / Stream" counts for both sides.
bool anyColourSourceNames(const matroskaVideoSettings& v, std::string_view side) {
  for (const std::string* s : {&v.colourRangeSource, &v.colourPrimariesSource, &v.transferCharacteristicsSource,
                               &v.matrixCoefficientsSource}) {
    if (s->find(side) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Any one readable value sets present, but primariesComplete needs all eight chromaticity
// coordinates above zero. The luminance pair has no part in that test, so metadata with luminance
// alone is present but incomplete.
matroskaMasteringMetadata parseMatroskaMasteringMetadata(std::span<const uint8_t> payload) {
  matroskaMasteringMetadata m;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    switch (e.id) {
      case 0x55D1: setFloatOrInteger(data, &m.PrimaryRChromaticityX, &m.present); break;
      case 0x55D2: setFloatOrInteger(data, &m.PrimaryRChromaticityY, &m.present); break;
      case 0x55D3: setFloatOrInteger(data, &m.PrimaryGChromaticityX, &m.present); break;
      case 0x55D4: setFloatOrInteger(data, &m.PrimaryGChromaticityY, &m.present); break;
      case 0x55D5: setFloatOrInteger(data, &m.PrimaryBChromaticityX, &m.present); break;
      case 0x55D6: setFloatOrInteger(data, &m.PrimaryBChromaticityY, &m.present); break;
      case 0x55D7: setFloatOrInteger(data, &m.WhitePointChromaticityX, &m.present); break;
      case 0x55D8: setFloatOrInteger(data, &m.WhitePointChromaticityY, &m.present); break;
      case 0x55D9: setFloatOrInteger(data, &m.LuminanceMax, &m.present); break;
      case 0x55DA: setFloatOrInteger(data, &m.LuminanceMin, &m.present); break;
      default: break;
    }
  }
  m.primariesComplete = m.PrimaryRChromaticityX > 0 && m.PrimaryRChromaticityY > 0 && m.PrimaryGChromaticityX > 0 &&
                        m.PrimaryGChromaticityY > 0 && m.PrimaryBChromaticityX > 0 && m.PrimaryBChromaticityY > 0 &&
                        m.WhitePointChromaticityX > 0 && m.WhitePointChromaticityY > 0;
  return m;
}

matroskaColour parseMatroskaColour(std::span<const uint8_t> payload) {
  matroskaColour c;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    // Read up front for the numeric cases; the mastering case ignores it and parses the same bytes
    // as a master element.
    const ebmlNumber n = readUnsigned(data);
    switch (e.id) {
      case kIDMatrix:
        if (n.ok) c.matrix = matroskaMatrixName(n.value);
        break;
      case kIDRange:
        // Other range values leave the name empty, and the video parser then records neither a
        // range nor a source for it.
        if (n.ok && n.value == 1) c.range = "Limited";
        if (n.ok && n.value == 2) c.range = "Full";
        break;
      case kIDTransfer:
        if (n.ok) c.transfer = matroskaTransferName(n.value);
        break;
      case kIDPrimaries:
        if (n.ok) c.primaries = matroskaColorPrimariesName(n.value);
        break;
      case kIDMaxCLL:
        if (n.ok) c.MaxCLL = n.value;
        break;
      case kIDMaxFALL:
        if (n.ok) c.MaxFALL = n.value;
        break;
      case kIDMastering: {
        const matroskaMasteringMetadata m = parseMatroskaMasteringMetadata(data);
        // This leaves the switch, not the loop: a mastering element without a readable value is
        // ignored and the remaining colour children are still parsed.
        if (!m.present) break;
        c.hasMastering = true;
        c.masteringLuminanceMin = m.LuminanceMin;
        c.masteringLuminanceMax = m.LuminanceMax;
        if (m.primariesComplete) {
          c.masteringPrimaries = Sprintf(
              "R: x=%.6f y=%.6f, G: x=%.6f y=%.6f, B: x=%.6f y=%.6f, White point: x=%.6f y=%.6f",
              m.PrimaryRChromaticityX, m.PrimaryRChromaticityY, m.PrimaryGChromaticityX, m.PrimaryGChromaticityY,
              m.PrimaryBChromaticityX, m.PrimaryBChromaticityY, m.WhitePointChromaticityX, m.WhitePointChromaticityY);
        }
        break;
      }
      default: break;
    }
  }
  // Runs after the loop because the primaries element may follow the mastering element. When the
  // coordinates are incomplete, the name of the colour primaries stands in for the coordinate
  // string; if that is empty too, the mastering primaries stay empty.
  if (c.hasMastering && c.masteringPrimaries.empty() && !c.primaries.empty()) c.masteringPrimaries = c.primaries;
  return c;
}

// A repeated plain element overwrites the earlier value, whereas a repeated Colour element
// replaces only what it actually supplies.
matroskaVideoSettings parseMatroskaVideo(std::span<const uint8_t> payload) {
  matroskaVideoSettings v;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    switch (e.id) {
      case kIDPixelWidth: setUnsigned(data, &v.PixelWidth); break;
      case kIDPixelHeight: setUnsigned(data, &v.PixelHeight); break;
      case kIDDisplayWidth: setUnsigned(data, &v.DisplayWidth); break;
      case kIDDisplayHeight: setUnsigned(data, &v.DisplayHeight); break;
      case kIDDisplayUnit: setUnsigned(data, &v.DisplayUnit); break;
      case kIDAspectRatioType: setUnsigned(data, &v.AspectRatioType); break;
      case kIDStereoMode: setUnsigned(data, &v.StereoMode); break;
      case kIDPixelCropBottom: setUnsigned(data, &v.PixelCropBottom); break;
      case kIDPixelCropTop: setUnsigned(data, &v.PixelCropTop); break;
      case kIDPixelCropLeft: setUnsigned(data, &v.PixelCropLeft); break;
      case kIDPixelCropRight: setUnsigned(data, &v.PixelCropRight); break;
      case kIDColour: {
        const matroskaColour c = parseMatroskaColour(data);
        // Name and source change together or not at all, so an empty value never labels a property
        // as coming from the container.
        auto take = [](const std::string& value, std::string* name, std::string* source) {
          if (value.empty()) return;
          *name = value;
          *source = "Container";
        };
        take(c.range, &v.colourRange, &v.colourRangeSource);
        take(c.primaries, &v.colourPrimaries, &v.colourPrimariesSource);
        take(c.transfer, &v.transferCharacteristics, &v.transferCharacteristicsSource);
        take(c.matrix, &v.matrixCoefficients, &v.matrixCoefficientsSource);
        if (c.hasMastering) {
          v.hasMastering = true;
          v.masteringPrimaries = c.masteringPrimaries;
          v.masteringLuminanceMin = c.masteringLuminanceMin;
          v.masteringLuminanceMax = c.masteringLuminanceMax;
        }
        // Zero counts as not given and leaves the field as it was.
        if (c.MaxCLL > 0) v.MaxCLL = c.MaxCLL;
        if (c.MaxFALL > 0) v.MaxFALL = c.MaxFALL;
        break;
      }
      default: break;
    }
  }
  return v;
}

// The presence flags let a caller tell a stored channel count or sampling frequency from a
// default. The output sampling frequency has no such flag, hence the null.
matroskaAudioSettings parseMatroskaAudio(std::span<const uint8_t> payload) {
  matroskaAudioSettings a;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    switch (e.id) {
      case kIDChannels:
        if (const ebmlNumber n = readUnsigned(data); n.ok) {
          a.Channels = n.value;
          a.hasChannels = true;
        }
        break;
      case kIDBitDepth: setUnsigned(data, &a.BitDepth); break;
      case kIDSamplingFrequency: setFloatOrInteger(data, &a.SamplingFrequency, &a.hasSamplingFrequency); break;
      case kIDOutputSamplingFrequency: setFloatOrInteger(data, &a.OutputSamplingFrequency, nullptr); break;
      default: break;
    }
  }
  return a;
}

matroskaCompression parseMatroskaContentCompression(std::span<const uint8_t> payload) {
  matroskaCompression c;
  // Set before the walk, so even an empty compression element counts as valid and keeps the
  // default algorithm.
  c.ok = true;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    if (e.id == kIDContentCompAlgo) setUnsigned(data, &c.algo);
    if (e.id == kIDContentCompSettings) c.settings.assign(data.begin(), data.end());
  }
  return c;
}

// Type and scope sit in locals because the children can come in any order and assigning the parsed
// compression replaces the whole of out. A scope stored there earlier would be lost.
matroskaCompression parseMatroskaContentEncoding(std::span<const uint8_t> payload) {
  matroskaCompression out;
  uint64_t type = 0;
  uint64_t scope = 1;
  bool seen = false;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    if (e.id == kIDContentEncodingType) setUnsigned(data, &type);
    if (e.id == kIDContentEncodingScope) setUnsigned(data, &scope);
    if (e.id == kIDContentCompression) {
      out = parseMatroskaContentCompression(data);
      seen = true;
    }
  }
  // Only type 0, also the default when the element is absent, together with a compression child is
  // accepted. Anything else returns a fresh result, so no algorithm or settings leak out of a
  // rejected encoding.
  out.ok = type == 0 && seen;
  if (!out.ok) return {};
  out.scope = scope;
  return out;
}

// The first accepted encoding wins. Rejected ones are passed over, and later ones are not looked
// at.
matroskaCompression parseMatroskaTrackCompression(std::span<const uint8_t> payload) {
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id != kIDContentEncoding) continue;
    matroskaCompression c = parseMatroskaContentEncoding(walk.Data(e));
    if (c.ok) return c;
  }
  return {};
}

std::string matroskaErrorDetectionLabel(std::span<const uint8_t> payload) {
  if (payload.empty()) return {};
  // The binary values 1 to 3 become a label, so a single byte 0x02 gives "Per level 2". Other
  // payloads are taken as text: the character "2" is byte 0x32, reads as 50 and falls through.
  if (const ebmlNumber n = readUnsigned(payload); n.ok && n.value >= 1 && n.value <= 3) {
    return Sprintf("Per level %d", static_cast<int64_t>(n.value));
  }
  return mkvText(payload);
}

// Starts at depth 0. An end beyond the buffer is cut back to its size.
bool matroskaScanForCRC(std::span<const uint8_t> buffer, size_t start, size_t end) {
  return scanCRCLevel(buffer, start, end, 0);
}

bool matroskaHasStreamColor(const matroskaVideoSettings& v) { return anyColourSourceNames(v, "Stream"); }

bool matroskaHasContainerColor(const matroskaVideoSettings& v) { return anyColourSourceNames(v, "Container"); }

videoColour matroskaVideoColourOf(const matroskaVideoSettings& v) {
  videoColour c;
  c.range = {v.colourRange, v.colourRangeSource};
  c.primaries = {v.colourPrimaries, v.colourPrimariesSource};
  c.transfer = {v.transferCharacteristics, v.transferCharacteristicsSource};
  c.matrix = {v.matrixCoefficients, v.matrixCoefficientsSource};
  const bool stream = matroskaHasStreamColor(v);
  const bool container = matroskaHasContainerColor(v);
  // With no source recorded on either side the result is still "Container", so check described
  // before relying on it.
  c.source = stream && container ? "Container / Stream" : stream ? "Stream" : "Container";
  // Range alone doesn't make the colour described; it takes primaries, transfer or matrix.
  c.described = !v.colourPrimaries.empty() || !v.transferCharacteristics.empty() || !v.matrixCoefficients.empty();
  return c;
}

}  // namespace pomex::darodirar::analyser
