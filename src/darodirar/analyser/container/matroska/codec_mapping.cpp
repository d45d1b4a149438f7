/*
 * Turns a track's CodecID into a stream kind and format by searching a fixed table, and falls back
 * to the numeric track type when no row matches.
 */
#include "darodirar/analyser/container/matroska/codec_mapping.h"

#include <array>
#include <utility>

namespace pomex::darodirar::analyser {

namespace {

struct codecRow {
  std::string_view id;
  std::string_view kind;
  std::string_view format;
};

// The size must equal the number of rows. At 31, say, the extra row would be empty, match an empty
// CodecID and return empty texts before the track type is looked at.
constexpr std::array<codecRow, 30> kMatroskaCodecRows{{
    {"V_AV1", "Video", "AV1"},
    {"V_VP8", "Video", "VP8"},
    {"V_VP9", "Video", "VP9"},
    {"V_MPEG2", "Video", "MPEG Video"},
    {"V_MPEG4/ISO/AVC", "Video", "AVC"},
    {"V_MPEGH/ISO/HEVC", "Video", "HEVC"},
    {"V_MS/VFW/FOURCC", "Video", "Video"},
    {"A_AAC", "Audio", "AAC"},
    {"A_AAC-2", "Audio", "AAC"},
    {"A_AC3", "Audio", "AC-3"},
    {"A_EAC3", "Audio", "E-AC-3"},
    {"A_DTS", "Audio", "DTS"},
    {"A_FLAC", "Audio", "FLAC"},
    {"A_OPUS", "Audio", "Opus"},
    {"A_TRUEHD", "Audio", "TrueHD"},
    {"A_VORBIS", "Audio", "Vorbis"},
    {"A_MPEG/L2", "Audio", "MPEG Audio"},
    {"A_MPEG/L3", "Audio", "MPEG Audio"},
    {"A_PCM/INT/BIG", "Audio", "PCM"},
    {"A_PCM/INT/LIT", "Audio", "PCM"},
    {"A_PCM/FLOAT/IEEE", "Audio", "PCM"},
    {"A_MS/ACM", "Audio", "Audio"},
    {"S_TEXT/UTF8", "Text", "UTF-8"},
    {"S_TEXT/ASS", "Text", "ASS"},
    {"S_TEXT/SSA", "Text", "SSA"},
    {"S_TEXT/WEBVTT", "Text", "S_TEXT/WEBVTT"},
    {"D_WEBVTT/SUBTITLES", "Text", "D_WEBVTT/SUBTITLES"},
    {"S_HDMV/PGS", "Text", "PGS"},
    {"S_DVBSUB", "Text", "DVB Subtitle"},
    {"S_VOBSUB", "Text", "VobSub"},
}};


constexpr uint64_t kTrackTypeVideo = 1;
constexpr uint64_t kTrackTypeAudio = 2;
constexpr uint64_t kTrackTypeSubtitle = 17;

}  // namespace

matroskaCodecKind mapMatroskaCodecID(std::string_view codec_id, uint64_t track_type) {
  for (const codecRow& row : kMatroskaCodecRows) {
    // The whole text is compared, case included. "A_AAC/MPEG4/LC" does not match the "A_AAC" row,
    // so with track type 2 it ends as "Audio" with the format "Audio". Ids are unique in the
    // table, so row order does not affect the result.
    if (row.id == codec_id) return {std::string(row.kind), std::string(row.format)};
  }
  switch (track_type) {
    case kTrackTypeVideo: return {"Video", "Video"};
    case kTrackTypeAudio: return {"Audio", "Audio"};
    case kTrackTypeSubtitle: return {"Text", "Text"};
    default: return {};
  }
}


}  // namespace pomex::darodirar::analyser
