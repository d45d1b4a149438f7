/*
 * An AudioSpecificConfig is read bit by bit, and the two profile readers build on one parser.
 * parseAACAudioSpecificConfig takes the fields in order, steps over the rest of the core
 * configuration and then looks for a trailing sync extension. The ASC profile reader uses that
 * result directly, while the Matroska reader makes a second pass over the same bytes for the first
 * object type and rate, which the parser does not keep.
 */
#include "darodirar/analyser/codec/aac_config.h"

#include <array>
#include <optional>

#include "darodirar/analyser/codec/aac_object_type.h"
#include "darodirar/analyser/codec/adts.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr int kAACExplicitFrequencyIndex = 15;
constexpr int64_t kAACSyncExtension = 0x2B7;

// MSB-first bits; a read past the end returns -1.
class aacBitReader {
 public:
  explicit aacBitReader(std::span<const uint8_t> data) : bits_(data) {}
  int64_t Read(int n) {
    const std::optional<uint64_t> v = bits_.Read(static_cast<unsigned>(n));
    // The widest read in this file is 24 bits, so -1 cannot be mistaken for a value.
    return v ? static_cast<int64_t>(*v) : -1;
  }
  bytes::BitReader Mark() const { return bits_; }
  void Restore(const bytes::BitReader& mark) { bits_ = mark; }
  bytes::BitReader& Bits() { return bits_; }

 private:
  bytes::BitReader bits_;
};

int aacConfigObjectType(aacBitReader& r) {
  // Bits() hands out the reader itself, not a copy, so the object type read moves the same
  // position that Read uses.
  const aacObjectTypeResult t = readAACAudioObjectType(r.Bits());
  return t.ok ? t.objectType : -1;
}

bool readsGASpecificConfig(int t) {
  switch (t) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 17: case 19: case 20: case 21: case 22: case 23:
      return true;
    default:
      return false;
  }
}

bool skipAACGASpecificConfig(aacBitReader& r, int64_t channel_configuration, int object_type) {
  if (r.Read(1) < 0) return false;
  const int64_t depends = r.Read(1);
  if (depends < 0) return false;
  if (depends == 1 && r.Read(14) < 0) return false;
  const int64_t extension = r.Read(1);
  if (extension < 0) return false;
  // Channel configuration 0 means that a program config element comes next. It is not parsed here,
  // so the position of anything after it is unknown and the caller has to stop.
  if (channel_configuration == 0) return false;
  if ((object_type == 6 || object_type == 20) && r.Read(3) < 0) return false;
  if (extension == 0) return true;
  if (object_type == 22 && (r.Read(5) < 0 || r.Read(11) < 0)) return false;
  if ((object_type == 17 || object_type == 19 || object_type == 20 || object_type == 23) &&
      (r.Read(1) < 0 || r.Read(1) < 0 || r.Read(1) < 0)) {
    return false;
  }
  return r.Read(1) >= 0;
}

}  // namespace

std::string aacProfileText(int t) {
  switch (t) {
    case 1: return "Main";
    case 2: return "LC";
    case 3: return "SSR";
    case 4: return "LTP";
    case 5: return "SBR";
    case 29: return "HE-AAC v2";
    default: return {};
  }
}

aacAudioSpecificConfig parseAACAudioSpecificConfig(std::span<const uint8_t> data) {
  aacAudioSpecificConfig out;
  if (data.empty()) return out;
  aacBitReader r(data);
  int t = aacConfigObjectType(r);
  if (t < 0) return out;
  const int64_t index = r.Read(4);
  if (index < 0) return out;
  if (index == kAACExplicitFrequencyIndex && r.Read(24) < 0) return out;
  const int64_t channels = r.Read(4);
  if (channels < 0) return out;
  bool explicit_signalling = false;
  if (t == 5 || t == 29) {
    const int64_t ext_index = r.Read(4);
    if (ext_index < 0) return out;
    if (ext_index == kAACExplicitFrequencyIndex && r.Read(24) < 0) return out;
    t = aacConfigObjectType(r);
    if (t < 0) return out;
    if (t == 22 && r.Read(4) < 0) return out;
    explicit_signalling = true;
  }
  out.audioObjectType = t;
  // Set before the core configuration is skipped: a config cut short after this point still gives
  // its object type, just without extension facts.
  out.ok = true;
  if (readsGASpecificConfig(t) && !skipAACGASpecificConfig(r, channels, t)) return out;
  if (explicit_signalling) return out;
  const bytes::BitReader mark = r.Mark();
  // The bytes 11 90 56 E5 80 show the path: type 2, index 3, channels 2 and three zero bits fill
  // the first two bytes, then come the 11 bits 0x2B7, type 5 and a flag of 1, so SBR is present.
  if (r.Read(11) != kAACSyncExtension) {
    r.Restore(mark);
    return out;
  }
  const int ext = aacConfigObjectType(r);
  if (ext == 5) {
    const int64_t flag = r.Read(1);
    if (flag < 0) return out;
    out.hasSyncExtension = true;
    out.sbrPresent = flag == 1;
  } else if (ext == 29) {
    const int64_t ps = r.Read(1);
    if (ps < 0 || r.Read(4) < 0) return out;
    out.hasSyncExtension = true;
    out.sbrPresent = true;
    out.psPresent = ps == 1;
  }
  return out;
}

aacProfileFromASC parseAACProfileFromASC(std::span<const uint8_t> data) {
  const aacAudioSpecificConfig asc = parseAACAudioSpecificConfig(data);
  if (!asc.ok || asc.audioObjectType < 1) return {};
  // The last member is true only when an extension was found and its flag was 0; a config with no
  // extension leaves it false.
  return {aacProfileText(asc.audioObjectType), asc.audioObjectType, asc.hasSyncExtension && !asc.sbrPresent};
}

matroskaAACProfile parseMatroskaAACProfile(std::span<const uint8_t> codec_private) {
  const aacAudioSpecificConfig asc = parseAACAudioSpecificConfig(codec_private);
  if (!asc.ok || asc.audioObjectType < 1) return {};
  matroskaAACProfile out;
  out.profile = aacProfileText(asc.audioObjectType);
  out.objectType = asc.audioObjectType;
  aacBitReader r(codec_private);
  const int first = aacConfigObjectType(r);
  if (first < 0) return out;
  const int64_t index = r.Read(4);
  if (index >= 0 && index < kAACExplicitFrequencyIndex) {
    out.coreSamplingRate = adtsSampleRate(static_cast<uint32_t>(index));
  } else if (index == kAACExplicitFrequencyIndex) {
    const int64_t rate = r.Read(24);
    out.coreSamplingRate = rate < 0 ? 0 : static_cast<int>(rate);
  }
  if (first == 5 || first == 29) {
    // The outer type replaces the core type here, but the profile text stays that of the core:
    // type 29 around core 2 gives "LC" with object type 29.
    out.objectType = first;
    out.sbr = "Yes (NBC)";
    if (first == 29) out.ps = "Yes (NBC)";
    return out;
  }
  if (asc.hasSyncExtension) out.sbr = asc.sbrPresent ? "Yes (Explicit)" : "No (Explicit)";
  if (asc.psPresent) out.ps = "Yes (Explicit)";
  return out;
}

}  // namespace pomex::darodirar::analyser
