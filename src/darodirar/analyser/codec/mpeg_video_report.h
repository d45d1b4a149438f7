// The report fields of an MPEG-1/2 video sequence, decided once for every container. Each
// container applies them in its own way (text lines only, structured fills, probe seeds) and
// places the groups among its own fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/mpeg_video_parser.h"
#include "darodirar/analyser/codec/video_report_field.h"

namespace pomex::darodirar::analyser {

struct mpegVideoFormatOptions {
  // What the text-only "Format settings" line sums up.
  enum class settingsLine { none, bvop, matrixAndBVOP };
  settingsLine settings = settingsLine::none;
  // The level is taken by the report's profile splitter (trimmed, "L4" read as "4", a text
  // naming several profiles kept whole); otherwise it is everything after the "@".
  bool levelDropsL = true;
  std::string gop;               // the GOP text the container settled; empty writes none
  bool pictureStructure = true;  // interlaced streams state their picture structure
};
// Version, profile and level, settings, B-VOPs, matrix, GOP and picture structure, in that order.
std::vector<videoReportField> mpegVideoFormatFields(const mpeg2VideoInfo& info, const mpegVideoFormatOptions& o);

struct mpegVideoPictureOptions {
  enum class standardAt { first, beforeCompression };
  std::string standard;  // empty writes none
  standardAt standardPlace = standardAt::first;
  bool scanOrder = true;
};
// The picture texts MPEG-1/2 and MPEG-4 Visual state alike.
struct videoPictureTexts {
  std::string colorSpace;
  std::string chromaSubsampling;
  std::string bitDepth;  // "8 bits"
  std::string scanType;
  std::string scanOrder;
};
// Colour space, chroma subsampling, bit depth, scan type and order, and the compression mode.
std::vector<videoReportField> videoPictureFields(const videoPictureTexts& texts, const mpegVideoPictureOptions& o);
std::vector<videoReportField> mpegVideoPictureFields(const mpeg2VideoInfo& info, const mpegVideoPictureOptions& o);

// Width, height, display aspect ratio and frame rate. The display ratio is the sequence header's,
// else the picture's; MPEG-1's near 4:3 shows as "4:3" and MPEG-2's states the pixel aspect
// ratio beside it. A rational frame rate shows as a ratio (unless its denominator is 1) with
// its terms structured.
std::vector<videoReportField> mpegVideoPictureSizeFields(const mpeg2VideoInfo& info);

// The open/closed state of the GOPs and, when it differs or firstAlways, of the first one.
std::vector<videoReportField> mpegVideoGOPClosureFields(const mpeg2VideoInfo& info, bool firstAlways);

// The header texts and values a stream probe's report states: the container applies each field
// as it comes (a label a text line, a key a structured value).
struct mpegVideoHeaderOptions {
  // A fixed GOP the stream did not show whole takes the dominant M and N and is written
  // "M=, N=" (Blu-ray; HDV 720p always is).
  bool dominantGOP = false;
  // Text lines only for the format group, the time code and the display aspect ratio: the
  // container derives their structured values from the texts. The GOP stays structured when
  // structuredGOP is set.
  bool textOnly = false;
  bool structuredGOP = false;
};

// "HDV 720p" for 1280x720 at 59.94 frames a second; empty otherwise.
std::string mpegVideoCommercialName(const mpeg2VideoInfo& info);

// The commercial name, the format group (settings line "BVOP"), a custom matrix's data and, for
// a fixed GOP with a known closure, the closure of the GOPs and of the first one.
std::vector<videoReportField> mpegVideoHeaderFields(const mpeg2VideoInfo& info, const mpegVideoHeaderOptions& o);

// The sequence extension's maximum bit rate and the VBV buffer size, in bits.
std::vector<videoReportField> mpegVideoBufferFields(const mpeg2VideoInfo& info);

// A first GOP that states drop_frame_flag: the original delay (0) and the flag.
std::vector<videoReportField> mpegVideoDropFrameFields(const mpeg2VideoInfo& info);

// The first GOP's time code, the original delay it gives and the time code's source.
std::vector<videoReportField> mpegVideoTimeCodeFields(const mpeg2VideoInfo& info, const mpegVideoHeaderOptions& o);

// Seconds of an "HH:MM:SS:FF" (or ";FF") time code at the sequence's rate (its ratio when it
// has one); none for another shape, a negative part or no rate.
std::optional<double> mpegVideoTimeCodeSeconds(std::string_view text, const mpeg2VideoInfo& info);

// The sequence header's display aspect ratio, and the pixel aspect ratio it gives over a picture
// of width x height.
std::vector<videoReportField> mpegVideoAspectFields(const mpeg2VideoInfo& info, uint64_t width, uint64_t height,
                                                    const mpegVideoHeaderOptions& o);

// The colour description of the sequence display extension, structured only. systemBGNames
// gives BT.470 B/G the names the probed containers' reports use.
std::vector<videoReportField> mpegVideoColourFields(const mpeg2VideoInfo& info, bool systemBGNames);

}  // namespace pomex::darodirar::analyser
