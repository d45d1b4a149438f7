// Raw MPEG-1/2 video elementary-stream files: the head must be a sequence header; the bytes are
// fed to the shared video parser and the picture start codes counted, up to a byte cap, so a
// huge file costs a bounded read (the caller scales the count by the share read).
#pragma once

#include <cstdint>

#include "darodirar/analyser/codec/mpeg_video_parser.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser::mpegps {

inline constexpr int64_t kRawMPEGVideoCap = 32 << 20;

struct rawMPEGVideoScan {
  int64_t pictures = 0;   // picture start codes in the bytes read
  int64_t bytesRead = 0;  // from offset 0
  bool complete = false;  // the whole file was read
  bool ok = false;
};

// Reads [0, min(size, cap)) of the file into parser; fails on a head other than 00 00 01 B3.
rawMPEGVideoScan parseMPEGVideoStream(mediaFile& file, int64_t size, mpeg2VideoParser& parser,
                                      int64_t cap = kRawMPEGVideoCap);

}  // namespace pomex::darodirar::analyser::mpegps
