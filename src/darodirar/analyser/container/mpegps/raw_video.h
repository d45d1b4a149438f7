// Raw MPEG-1/2 video elementary-stream files: the head must be a sequence header; the bytes are
// fed to the shared video parser and the picture start codes counted, up to a byte cap, so a
// huge file costs a bounded read. A file longer than the cap has its picture count (and so its
// duration and bit rate) estimated from the share read; the capped read window is then
// recorded as cut, which the report carries as a short read.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/mpeg_video_parser.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser::mpegps {

inline constexpr int64_t kRawMPEGVideoCap = 32 << 20;
inline constexpr std::string_view kRawMPEGVideoWindow = "mpeg video";

struct rawMPEGVideoScan {
  int64_t pictures = 0;   // picture start codes in the bytes read
  int64_t bytesRead = 0;  // from offset 0
  bool complete = false;  // the whole file was read
  bool ok = false;
};

// Reads [0, min(size, cap)) of the file into parser; fails on a head other than 00 00 01 B3 or
// a read error.
rawMPEGVideoScan parseMPEGVideoStream(mediaFile& file, int64_t size, mpeg2VideoParser& parser,
                                      int64_t cap = kRawMPEGVideoCap);

// The picture count of the whole file: the count itself after a whole read, else scaled by the
// share of the file read.
int64_t rawMPEGVideoPictures(const rawMPEGVideoScan& scan, int64_t size);

struct mpegVideoParse {
  ContainerInfo info;
  std::vector<Stream> streams;  // one Video stream on success
  bool estimated = false;       // the picture count was scaled from a capped read
  bool ok = false;
};

// The container facts and the one Video stream of a raw MPEG video file of size bytes.
mpegVideoParse ParseMPEGVideo(mediaFile& file, int64_t size, int64_t cap = kRawMPEGVideoCap);

}  // namespace pomex::darodirar::analyser::mpegps
