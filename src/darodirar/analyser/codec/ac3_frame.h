// AC-3 sync frames (ATSC A/52, with the alternate syntax of Annex D) read into ac3Info, the
// record the AC-3 family shares: one frame's facts from a parser, a whole stream's after the
// merges of ac3_stats. Also the code tables, the channel layouts and the frame CRC.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/bit_fields.h"

namespace pomex::darodirar::analyser {

struct ac3Info {
  // Stream description.
  int64_t bitRateKbps = 0;
  double sampleRate = 0;
  uint64_t channels = 0;
  std::string layout;
  int bsid = 0;
  int bsmod = 0;
  int acmod = 0;
  int lfeon = 0;
  bool hasLFE = false;
  int dsurmod = 0;
  bool hasDsurmod = false;
  int dsurexmod = 0;
  bool hasDsurexmod = false;
  bool hasAdconvtyp = false;
  std::string serviceKind;
  double frameRate = 0;
  int spf = 0;

  // Raw codes of one frame.
  uint8_t dialnormCode = 0;
  bool compre = false;
  uint8_t comprCode = 0;
  bool dynrnge = false;
  uint8_t dynrngCode = 0;
  bool dynrngParsed = false;

  // Loudness and gains with their statistics.
  int framesMerged = 0;
  int dialnorm = 0;
  double dialnormSum = 0;
  int dialnormCount = 0;
  int dialnormMin = 0;
  int dialnormMax = 0;
  bool hasDialnorm = false;
  double comprDB = 0;
  bool hasCompr = false;
  double comprFieldDB = 0;
  bool hasComprField = false;
  double dynrngDB = 0;
  bool dynrngFirst = false;
  bool hasDynrng = false;
  bool dynrngeSeen = false;
  std::vector<uint32_t> comprs;   // 256 counters once merged
  std::vector<uint32_t> dynrngs;  // 256 counters once merged

  // Downmix and production information.
  double cmixlevDB = 0;
  bool hasCmixlev = false;
  double surmixlevDB = 0;
  bool hasSurmixlev = false;
  int mixlevel = 0;
  bool hasMixlevel = false;
  bool mixlevelFirst = false;
  std::string roomtyp;
  bool hasRoomtyp = false;
  bool roomtypFirst = false;
  std::string dmixmod;
  bool hasDmixmod = false;
  double ltrtcmixlevDB = 0;
  bool hasLtrtcmixlev = false;
  double ltrtsurmixlevDB = 0;
  bool hasLtrtsurmixlev = false;
  double lorocmixlevDB = 0;
  bool hasLorocmixlev = false;
  double lorosurmixlevDB = 0;
  bool hasLorosurmixlev = false;

  // Object audio (E-AC-3 JOC).
  bool hasJOC = false;
  bool hasJOCComplex = false;
  int jocComplexity = 0;
  int jocObjects = 0;
  bool hasJOCDyn = false;
  int jocDynObjects = 0;
  bool hasJOCBed = false;
  uint64_t jocBedCount = 0;
  std::string jocBedLayout;

  // E-AC-3 substreams.
  int eac3FrameType = 0;
  bool hasEAC3Independent = false;
  bool hasEAC3Dependent = false;
  int dependentACMod = 0;
  int dependentLFE = 0;
  bool hasDependentACMod = false;
  uint16_t eac3ChannelMap = 0;         // as the frame gives it, when present
  bool eac3ChannelMapPresent = false;  // even a map without a known layout
  bool hasEAC3ChannelMap = false;      // a map with a known layout
  std::string eac3ChannelMapLayout;
  uint64_t eac3ChannelMapChannel = 0;
};

struct ac3FrameSizeResult {
  int size = 0;
  bool ok = false;
};
// The size in bytes of the AC-3 frame that starts data, from its first bytes.
ac3FrameSizeResult ac3CoreFrameSize(std::span<const uint8_t> data);
// The length of the AC-3 or E-AC-3 frame at the start of data from its header alone (E-AC-3's
// frmsiz for every bsid past AC-3's); 0 when none.
size_t ac3HeaderFrameLength(std::span<const uint8_t> data);
// Where the next 0x0B77 sync word starts at or after from; data.size() when none.
size_t ac3NextSync(std::span<const uint8_t> data, size_t from);

struct ac3FrameResult {
  ac3Info info;
  int frameSize = 0;  // 0 on failure
  bool ok = false;
};
ac3FrameResult parseAC3Frame(std::span<const uint8_t> data);

struct ac3DynrngResult {
  bool present = false;
  uint8_t code = 0;
  bool ok = false;
};
// The start of the first audio block, up to its dynamic range gain word.
ac3DynrngResult parseAC3Dynrng(bytes::BitReader& reader, int acmod);

struct ac3LayoutResult {
  int channels = 0;
  std::string layout;
};
ac3LayoutResult ac3ChannelLayout(int acmod, bool lfe);

struct orderedLayoutResult {
  std::string layout;
  int count = 0;
};
// Joins channel names in the one canonical order of the AC-3 family and the layout merges.
orderedLayoutResult orderedChannelLayout(const std::set<std::string, std::less<>>& names);

std::string ac3ServiceKindCode(int bsmod);
// The service-kind text of bsmod ("Complete Main", …), empty outside 0..7.
std::string_view ac3ServiceKindText(int bsmod);
double ac3DynrngDB(uint8_t word);
double ac3ComprDB(uint8_t word);
// The bytes are exactly one frame whose check words hold.
bool ac3CRCValid(std::span<const uint8_t> frame, int bsid);

// Level tables shared with the E-AC-3 parser. Each returns false for a code with no value.
bool ac3RoomTypeText(uint32_t code, std::string& text);
bool ac3DownmixModeText(uint32_t code, std::string& text);
bool ac3DownmixLevelDB(uint32_t code, double& db);
// The dialogue level of a 5-bit code: minus the code, 0 reading as -31.
int ac3DialnormDB(uint32_t code);
// Sets bsid, acmod, lfeon with the layout, channel count and (from bsmod) the service kind.
void ac3SetCoding(ac3Info& info, int bsid, int acmod, int lfeon);
// Sets the dialogue fields of one frame from its 5-bit code.
void ac3SetDialnorm(ac3Info& info, uint32_t code);

// Stream accumulation and statistics.
void mergeFrame(ac3Info& acc, const ac3Info& frame);
void mergeFrameBase(ac3Info& acc, const ac3Info& frame);

struct dialnormStatsResult {
  int average = 0;
  int minimum = 0;
  int maximum = 0;
  bool ok = false;
};
dialnormStatsResult dialnormStats(const ac3Info& info);

struct gainStatsResult {
  int count = 0;
  bool ok = false;
  double average = 0;
  double minimum = 0;
  double maximum = 0;
};
gainStatsResult comprStats(const ac3Info& info);
gainStatsResult dynrngStats(const ac3Info& info);

struct mergedLayoutResult {
  int count = 0;
  std::string layout;
};
mergedLayoutResult mergeAudioChannelLayouts(const std::vector<std::string>& layouts);

}  // namespace pomex::darodirar::analyser
