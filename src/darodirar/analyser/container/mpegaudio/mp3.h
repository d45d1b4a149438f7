// MPEG audio (MP2, MP3) files: the ID3v2 tag, the first confirmed frame with its Xing or Info and
// LAME tags, an ID3v1 tag at the end, and a cover picture as an Image stream. Reads the tag,
// one 64 KiB window and 3 bytes near the end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/mp3_frame.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

inline constexpr size_t kMP3SearchWindow = 65536;

struct mp3Result {
  ContainerInfo info;
  std::vector<Stream> streams;  // the Audio stream, then the cover's Image stream
  canonicalStructuredFacts facts;
  std::optional<structuredNode> extra;
  bool ok = false;
};
mp3Result parseMP3(mediaFile& file, int64_t size);

struct mp3FirstFrame {
  mp3HeaderInfo header;
  std::string tag;  // "Xing", "Info" or ""
  size_t offset = 0;
  std::vector<uint8_t> window;
  bool found = false;
};
mp3FirstFrame findMP3Header(mediaFile& file, uint64_t offset);
bool hasID3v1(mediaFile& file, int64_t size);

struct mp3AudioValues {
  mp3HeaderInfo header;
  double duration = 0;
  int64_t samplesPerFrame = 0;
  std::string mode;  // "Variable" or "Constant"
  int64_t frameCount = 0;
  int64_t streamSize = 0;
  std::string channelMode;
  std::string modeExtension;
  std::string library;
};
Stream canonicalMP3AudioStream(const mp3AudioValues& v);

}  // namespace pomex::darodirar::analyser
