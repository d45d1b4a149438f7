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

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kFormatInfoRows{{
    {"AAC", "Advanced Audio Codec"},
    {"AC-3", "Audio Coding 3"},
    {"AVC", "Advanced Video Codec"},
    {"DTS", "Digital Theater Systems"},
    {"DTS ES", "Digital Theater Systems"},
    {"DTS XBR", "Digital Theater Systems"},
    {"DTS XLL", "Digital Theater Systems"},
    {"E-AC-3", "Enhanced AC-3"},
    {"E-AC-3 JOC", "Enhanced AC-3 with Joint Object Coding"},
    {"FLAC", "Free Lossless Audio Codec"},
    {"HEVC", "High Efficiency Video Coding"},
    {"MPEG Audio", "MPEG Audio"},
    {"MPEG Video", "MPEG Video"},
    {"Opus", "Opus"},
    {"PCM", "PCM"},
    {"TrueHD", "Dolby TrueHD"},
    {"VC-1", "SMPTE VC-1"},
    {"Vorbis", "Vorbis"},
    {"VP8", "Google VP8"},
    {"VP9", "Google VP9"},
}};

constexpr uint64_t kTrackTypeVideo = 1;
constexpr uint64_t kTrackTypeAudio = 2;
constexpr uint64_t kTrackTypeSubtitle = 17;

}  // namespace

matroskaCodecKind mapMatroskaCodecID(std::string_view codec_id, uint64_t track_type) {
  for (const codecRow& row : kMatroskaCodecRows) {
    if (row.id == codec_id) return {std::string(row.kind), std::string(row.format)};
  }
  switch (track_type) {
    case kTrackTypeVideo: return {"Video", "Video"};
    case kTrackTypeAudio: return {"Audio", "Audio"};
    case kTrackTypeSubtitle: return {"Text", "Text"};
    default: return {};
  }
}

std::string mapMatroskaFormatInfo(std::string_view format) {
  for (const auto& [f, info] : kFormatInfoRows) {
    if (f == format) return std::string(info);
  }
  return {};
}

}  // namespace pomex::darodirar::analyser
