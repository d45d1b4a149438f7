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
#include "dvdvideo/ifo/layout.h"

namespace pomex::darodirar::analyser {

using dvdBytes = dvdvideo::ifo::Bytes;

// Real information files are well below 1 MiB; anything larger is refused unread, as the menu
// engine refuses it.
inline constexpr int64_t kMaxDVDInfoFileBytes = dvdvideo::ifo::kMaxIFOBytes;
// The shortest file whose title-set header reaches the sub-picture count.
inline constexpr size_t kMinDVDInfoFileBytes = 518;

// The field readers of the one IFO table layout.
inline constexpr auto* dvdU16 = &dvdvideo::ifo::U16;
inline constexpr auto* dvdU32 = &dvdvideo::ifo::U32;
inline constexpr auto* dvdHas = &dvdvideo::ifo::Has;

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
