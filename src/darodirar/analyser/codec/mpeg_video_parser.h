// MPEG-1 and MPEG-2 video elementary streams (ISO/IEC 11172-2, 13818-2), fed in pieces of any
// size: the headers a report states (size, aspect, rate, profile, bit rates, matrices, GOP
// structure, scan type, colour description, writing library). Slice data is passed over.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "darodirar/bytes/bit_reader.h"

namespace pomex::darodirar::analyser {

struct mpeg2VideoInfo {
  uint64_t Width = 0;
  uint64_t Height = 0;
  std::string AspectRatio;
  double FrameRate = 0;
  uint32_t FrameRateNumer = 0;
  uint32_t FrameRateDenom = 0;
  std::string Profile;
  std::string Version;
  int64_t BitRate = 0;
  std::string BitRateMode;
  int64_t MaxBitRateKbps = 0;
  std::optional<bool> BVOP;
  std::string Matrix;
  int GOPLength = 0;
  bool GOPVariable = false;
  int GOPM = 0;
  int GOPN = 0;
  int GOPMDominant = 0;
  int GOPNDominant = 0;
  int GOPLengthFirst = 0;
  int GOPSamples = 0;
  std::string GOPOpenClosed;
  std::string GOPFirstClosed;
  std::optional<bool> GOPDropFrame;
  std::optional<bool> GOPClosed;
  std::optional<bool> GOPBrokenLink;
  std::string TimeCode;
  std::string TimeCodeSource;
  bool ColourDescriptionPresent = false;
  std::string ColourPrimaries;
  std::string TransferCharacteristics;
  std::string MatrixCoefficients;
  std::string ColorSpace;
  std::string ChromaSubsampling;
  std::string BitDepth;
  std::string ScanType;
  std::string ScanOrder;
  std::string PictureStructure;
  std::string Standard;
  std::string MatrixData;
  int64_t BufferSize = 0;
  int IntraDCPrecision = 0;
  int IntraDCPrecisionFirst = 0;
  int IntraDCPrecisionLast = 0;
  std::string EncodedLibrary;
  std::string EncodedLibraryName;
  std::string EncodedLibraryVersion;
};

// One owner per stream feeds bytes in stream order and finishes once; nothing is shared.
struct mpeg2VideoParser {
  // The bytes of a start code's payload kept while it is open. Headers are far shorter; a
  // longer payload (user data) is cut here, and payloads of codes that are never read (slices)
  // keep nothing, so a hostile stream costs linear time and bounded memory.
  static constexpr size_t kMaxOpenPayload = 64 * 1024;
  // Input bytes between two looks at the context.
  static constexpr size_t kContextCheckBytes = 256 * 1024;

  // Scanner state: up to 3 trailing bytes that may begin a start code, and the open payload.
  std::vector<uint8_t> carry;
  int openCode = -1;
  std::vector<uint8_t> openPayload;

  mpeg2VideoInfo info;
  bool expectPictureExt = false;
  bool intraFrozen = false;
  int intraFreezeAfterI = 0;
  bool firstIntraDCOk = false;
  int firstIntraDC = 0;
  bool lastIntraDCOk = false;
  int lastIntraDC = 0;
  int currentGOPCount = 0;
  bool finalGOPRecorded = false;
  bool sawGOP = false;
  int gopLength = 0;
  std::map<int, int> gopLengthCounts;
  bool gopMVariable = false;
  bool gopNVariable = false;
  std::map<int, int> gopMCounts;
  std::map<int, int> gopNCounts;
  int framesSinceI = 0;
  int framesSinceAnchor = 0;
  bool lastISeen = false;
  bool lastAnchorSeen = false;
  int iFrameCount = 0;
  int64_t maxBitRateKbps = 0;
  bool maxBitRateSet = false;
  bool maxBitRateMixed = false;
  std::optional<bool> firstGOPClosed;
  bool anyOpenGOP = false;
  bool gotSeqExt = false;
  bool sawSequence = false;
  bool progressiveSeq = false;
  int pictureCount = 0;
  int progressiveFrames = 0;
  int repeatFirstField = 0;
  int topFieldFirst = 0;
  std::map<int, int> intraDCCounts;
  std::map<int, int> pictureStructures;
  uint64_t sequenceAspectCode = 0;
  bool sequenceFactsFrozen = false;
  std::string intraMatrixData;
  std::string nonIntraMatrixData;
  bool vbvDelaySeen = false;
  bool vbvDelayVariable = false;

  // Feeds the next bytes; they need not be aligned to start codes.
  void consume(std::span<const uint8_t> data);
  // The same, stopping with the context's error once it is done.
  Status consume(std::span<const uint8_t> data, const Context& ctx);
  mpeg2VideoInfo finalize();
  mpeg2VideoInfo finalizeTS();
  // For bytes that do not continue the previous ones (another window, the next file).
  void startSegment();

  void parseSequenceHeader(std::span<const uint8_t> payload);
  void parseExtension(std::span<const uint8_t> payload);
  void parseGOPHeader(std::span<const uint8_t> payload);
  void parsePictureHeader(std::span<const uint8_t> payload);
  void recordGOPMCount();
  void refreshMatrixData();

 private:
  void scan(std::span<const uint8_t> data);
  void handlePayload(int code, std::span<const uint8_t> payload);
  void appendOpenPayload(std::span<const uint8_t> bytes);
};

std::string mapMPEG2Standard(double frameRate);
std::string mapMPEG2Profile(unsigned code);
std::string mapMPEG1DisplayAspectRatio(uint64_t width, uint64_t height, uint64_t code);
// The "Format settings, GOP" text: "Variable"; "M=3, N=12" for an interlaced stream with both
// counts; "N=12" otherwise; empty without a GOP length.
std::string formatMPEG2GOPSetting(const mpeg2VideoInfo& info);

struct mpegVideoLibrary {
  std::string text;
  std::string name;
  std::string version;
};
mpegVideoLibrary parseMPEGVideoWritingLibrary(std::span<const uint8_t> userData);
mpegVideoLibrary classifyMPEGVideoWritingLibrary(std::string_view text);

struct mpeg2QuantMatrix {
  std::array<uint8_t, 64> values{};
  bool ok = false;
};
mpeg2QuantMatrix readMPEG2QuantMatrix(bytes::BitReader& reader);

}  // namespace pomex::darodirar::analyser

namespace pomex::darodirar::analyser {

// The index of the next 00 00 01 prefix at or after from whose code byte lies inside data, or
// data.size() when there is none.
size_t nextMPEG2StartCode(std::span<const uint8_t> data, size_t from);

}  // namespace pomex::darodirar::analyser
