// DVD-Video information files (VIDEO_TS.IFO, VTS_nn_0.IFO and their .BUP copies): the stream
// attributes they declare, and the parser that reports a title set or the video manager from
// them, measuring the title set's VOBs when the file lies in its VIDEO_TS folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/container/dvd/dvd_attributes.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"
#include "darodirar/analyser/report/structured_node.h"
#include "dvdvideo/ifo/ifo.h"

namespace pomex::darodirar::analyser {

using dvdBytes = std::span<const uint8_t>;

// Real information files are well below 1 MiB; anything larger is refused unread, as the menu
// engine refuses it.
inline constexpr int64_t kMaxDVDInfoFileBytes = dvdvideo::ifo::kMaxIFOBytes;
// The shortest file whose title-set header reaches the sub-picture count.
inline constexpr size_t kMinDVDInfoFileBytes = 518;

inline uint16_t dvdU16(dvdBytes d, size_t at) { return uint16_t((d[at] << 8) | d[at + 1]); }
inline uint32_t dvdU32(dvdBytes d, size_t at) {
  return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) | uint32_t(d[at + 3]);
}
// True when [at, at + n) lies inside d.
inline bool dvdHas(dvdBytes d, int64_t at, int64_t n) {
  return at >= 0 && n >= 0 && at <= int64_t(d.size()) && n <= int64_t(d.size()) - at;
}

struct dvdVideoAttrs {
  std::string version;
  std::string standard;
  std::string aspect;
  int width = 0;
  int height = 0;
  double frameRate = 0;
};

struct dvdVideoResult {
  ContainerInfo container;  // only the duration is set
  int64_t size = 0;
  std::vector<Field> general;
  std::vector<Stream> streams;
  canonicalStructuredFacts facts;
  std::optional<structuredNode> extra;
};

// The file's bytes: to its end when expected is 0 or less, else at most expected bytes (an early
// end is no error). Files over kMaxDVDInfoFileBytes are refused.
Result<std::vector<uint8_t>> readSizedFile(mediaFile& file, int64_t expected);

dvdVideoAttrs parseDVDVideoAttrs(dvdBytes data, size_t offset);
std::vector<dvdAudioAttrs> parseDVDAudioAttrs(dvdBytes data, size_t countOffset, size_t firstOffset);
std::vector<dvdSubpicAttrs> parseDVDSubpicAttrs(dvdBytes data, size_t countOffset, size_t firstOffset);
std::string dvdTrimLang(dvdBytes two);
// VTS_nn_1.VOB for VTS_nn_0.IFO (any case), else empty.
std::string dvdTitleSetSource(std::string_view name);

// False (and a zero record) for a file that is unreadable, too short or no information file.
bool parseDVDVideo(std::string_view path, mediaFile& file, int64_t size, const AnalyzeOptions& options,
                   dvdVideoResult* out);

}  // namespace pomex::darodirar::analyser
