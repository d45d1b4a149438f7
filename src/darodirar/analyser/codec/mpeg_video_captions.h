// EIA-608 captions in MPEG-2 video user data, in the ATSC A/53 ("GA94") and DVD ("CC") forms:
// per caption field, where captions first and last appear and when the first command and the
// first pop-on caption came.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pomex::darodirar::analyser {

// One EIA-608 caption field found in MPEG-2 video user data, as the transport- and program-stream
// parsers keep it (two per video stream: field 1 and field 2). PTS values are 90 kHz ticks, 0
// meaning absent unless a has- flag says otherwise; frames count the stream's pictures. The
// program-stream caption reader fills the first block; the transport-stream caption state
// machine uses the rest. The transport stream starts from firstFrame 0.
struct ccTrack {
  bool found = false;
  int64_t firstFrame = -1;  // picture number; negative means none yet
  int64_t lastFrame = 0;
  uint64_t firstPTS = 0;  // 90 kHz; 0 means not yet
  uint64_t lastPTS = 0;   // the latest pair that was not a repeated control pair
  uint64_t firstCommandPTS = 0;
  uint64_t firstDisplayPTS = 0;  // only the program-stream reader writes it
  std::string firstType;         // mode of the first displayed caption: "PopOn", "RollUp", "PaintOn"
  bool hasFirstCommandPTS = false;
  int64_t firstCommandFrame = 0;  // picture count at the first command minus 3, at least 0
  int64_t firstDisplayFrame = 0;  // picture count at the first display minus 8, at least 0
  uint64_t firstContentPTS = 0;
  bool hasFirstContentPTS = false;
  uint64_t lastCommandPTS = 0;
  uint64_t lastContentPTS = 0;
  std::string currentType;  // the latest mode command's mode
  // The mode machine: pop-on loading, roll-up depth (2 to 4, 0 outside roll-up), characters
  // since the last paint-on start or erase.
  bool inBack = false;
  int rollUpLines = 0;
  bool currentHasContent = false;
  // The latest control pair (first byte 0x10-0x1F), for the test of its repetition.
  uint8_t oldSpecialData1 = 0;
  uint8_t oldSpecialData2 = 0;
  bool hasOldSpecial = false;
  bool commandDuplicated = false;
  bool commandAwaitingDuplicate = false;
};

// The caption members of a program stream's video stream record.
struct mpeg2CaptionState {
  std::vector<uint8_t> videoCCCarry;  // at most 3 bytes after each call
  int64_t videoFrameCount = 0;
  bool ccFound = false;
  bool ccHeaderFound = false;
  ccTrack ccOdd;   // field 1
  ccTrack ccEven;  // field 2
};

struct ccParseState {
  bool found = false;
  bool secondField = false;
  bool command = false;
  bool popOn = false;
  // Takes one valid pair of field 1 or 2 (c and d with their parity bits).
  void apply(bool field2, uint8_t c, uint8_t d);
};

void consumeMPEG2Captions(mpeg2CaptionState* stream, std::span<const uint8_t> payload, uint64_t pts, bool hasPTS);
bool hasMPEG2CaptionHeader(std::span<const uint8_t> data);
ccParseState parseMPEG2UserData(std::span<const uint8_t> data);
ccParseState parseGA94UserData(std::span<const uint8_t> data);
ccParseState parseDVDUserData(std::span<const uint8_t> data);
// A control code of the miscellaneous command group (parity bits are ignored).
bool isCCCommand(uint8_t c, uint8_t d);

}  // namespace pomex::darodirar::analyser
