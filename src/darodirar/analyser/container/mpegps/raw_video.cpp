/*
 * Turns a bare MPEG video file into container facts and one Video stream. A single pass feeds the
 * bytes to the video parser and counts picture start codes up to a cap; the count, scaled up if
 * the read was cut, is divided by the frame rate to give the duration, and the bit rate follows
 * from the file size. The parser must be finalized only after the pass. Report fields go partly
 * straight to the builder and partly through a set of facts applied to it before the snapshot.
 */
#include "darodirar/analyser/container/mpegps/raw_video.h"

#include <cmath>
#include <vector>

#include "base/format.h"
#include "darodirar/analyser/codec/mpeg_video_report.h"
#include "darodirar/analyser/container/mpegps/ps_parser.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/structured_facts.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegps {

namespace {

constexpr uint32_t kRawSequenceHeader = 0x000001B3;
constexpr uint32_t kRawPictureStart = 0x00000100;

const char* rawYesNo(bool v) { return v ? "Yes" : "No"; }

}  // namespace

rawMPEGVideoScan parseMPEGVideoStream(mediaFile& file, int64_t size, mpeg2VideoParser& parser, int64_t cap) {
  rawMPEGVideoScan out;
  // Reads past the cap come back empty and mark the window as cut when the file goes on.
  readWindowScope scope(file, kRawMPEGVideoWindow, static_cast<uint64_t>(std::max<int64_t>(cap, 1)));
  std::vector<uint8_t> buf(kPSReadChunk);
  // Holds the last four bytes and lives outside the loop, so a start code split between two reads
  // is still counted.
  uint32_t window = 0;
  int64_t at = 0;
  while (true) {
    Result<size_t> n = file.ReadAt(static_cast<uint64_t>(at), buf);
    if (!n) return {};
    if (*n == 0) break;
    const std::span<const uint8_t> chunk = std::span(buf).first(*n);
    size_t from = 0;
    if (at == 0) {
      if (chunk.size() < 4) return {};
      window = uint32_t(chunk[0]) << 24 | uint32_t(chunk[1]) << 16 | uint32_t(chunk[2]) << 8 | chunk[3];
      if (window != kRawSequenceHeader) return {};
      // The first four bytes are already in the window and must not be shifted in again.
      from = 4;
    }
    parser.consume(chunk);
    for (size_t i = from; i < chunk.size(); ++i) {
      window = window << 8 | chunk[i];
      // The window slides by one byte and is not cleared on a match, so 00 00 01 00 00 01 00
      // counts as two pictures sharing a zero byte.
      if (window == kRawPictureStart) ++out.pictures;
    }
    at += static_cast<int64_t>(*n);
  }
  // Reached with no bytes at all when the file is empty, as the head check runs only on a chunk
  // that holds data.
  if (at < 4) return {};
  out.bytesRead = at;
  // Stopping short of the cap means the file ended. Stopping right at it counts as complete only
  // if the known size was reached; with size 0 the answer stays false.
  out.complete = at < cap || (size > 0 && at >= size);
  out.ok = true;
  return out;
}

int64_t rawMPEGVideoPictures(const rawMPEGVideoScan& scan, int64_t size) {
  if (scan.complete || scan.bytesRead <= 0 || size <= scan.bytesRead) return scan.pictures;
  // For example, 1200 pictures in the first 32 MiB of an 80 MiB file give 3000.
  return roundHalfAway(double(scan.pictures) * double(size) / double(scan.bytesRead));
}

mpegVideoParse ParseMPEGVideo(mediaFile& file, int64_t size, int64_t cap) {
  mpegVideoParse out;
  mpeg2VideoParser parser;
  const rawMPEGVideoScan scan = parseMPEGVideoStream(file, size, parser, cap);
  if (!scan.ok) return out;
  const mpeg2VideoInfo info = parser.finalize();
  const int64_t pictures = rawMPEGVideoPictures(scan, size);
  out.estimated = !scan.complete;
  // 250 pictures at 25 frames per second give 10 seconds; without a frame rate the duration stays
  // 0 and the block below is skipped.
  const double duration = info.FrameRate > 0 ? double(pictures) / info.FrameRate : 0;

  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  canonicalStructuredFacts facts;
  b.Fill("Format", "MPEG Video", "Format", "MPEG Video");
  mpegVideoFormatOptions format;
  if (info.GOPLength > 0) format.gop = "N=" + std::to_string(info.GOPLength);
  format.pictureStructure = false;
  applyVideoReportFields(b, mpegVideoFormatFields(info, format));
  // Width, height, frame rate and picture count are also written only when there is a duration. A
  // file with nothing but a sequence start code keeps just its format and size fields.
  if (duration > 0) {
    b.Fill("Duration", std::to_string(roundHalfAway(duration * 1000)), "Duration", formatDuration(duration));
    b.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Variable");
    // Uses the full file size even after a capped read, because the duration has been scaled to
    // the full file too.
    const double bits = 8 * double(size);
    const double rate = bits / duration;
    // The structured rate divides by the duration rounded to milliseconds, so it agrees with the
    // Duration field; the displayed rate uses the unrounded one. For 1,000,000 bytes and 100
    // pictures at 30000/1001, 3.337 s gives 2397363 while the display rounds to 2398 kb/s.
    const double roundedSeconds = double(roundHalfAway(duration * 1000)) / 1000;
    const std::string structuredRate =
        roundedSeconds > 0 ? std::to_string(roundHalfAway(bits / roundedSeconds)) : std::string();
    const auto kbps = static_cast<int64_t>(rate / 1000 + 0.5);
    // A rate below 500 bits per second rounds to 0 and leaves both forms out.
    if (kbps > 0) {
      b.Fill("BitRate", structuredRate, "Bit rate", formatThousands(kbps) + " kb/s");
      facts.SetSame("BitRate", structuredRate);
    }
    if (info.Width != 0)
      b.Fill("Width", std::to_string(info.Width), "Width", formatThousands(int64_t(info.Width)) + " pixels");
    if (info.Height != 0)
      b.Fill("Height", std::to_string(info.Height), "Height", formatThousands(int64_t(info.Height)) + " pixels");
    if (!info.AspectRatio.empty()) {
      if (std::optional<double> ratio = parseRatioFloat(info.AspectRatio))
        b.Fill("DisplayAspectRatio", Sprintf("%.3f", *ratio), "Display aspect ratio", info.AspectRatio);
    }
    if (info.FrameRateNumer != 0 && info.FrameRateDenom != 0) {
      b.Fill("FrameRate", Sprintf("%.3f", info.FrameRate), "Frame rate",
             formatFrameRateRatio(info.FrameRateNumer, info.FrameRateDenom));
      b.Structured("FrameRate_Num", std::to_string(info.FrameRateNumer));
      b.Structured("FrameRate_Den", std::to_string(info.FrameRateDenom));
    } else if (info.FrameRate > 0) {
      b.Fill("FrameRate", Sprintf("%.3f", info.FrameRate), "Frame rate", Sprintf("%.3f FPS", info.FrameRate));
    }
    if (pictures > 0) {
      b.Structured("FrameCount", std::to_string(pictures));
      facts.SetSame("FrameCount", std::to_string(pictures));
    }
    mpegVideoPictureOptions picture;
    picture.scanOrder = false;
    applyVideoReportFields(b, mpegVideoPictureFields(info, picture));
    if (info.Width != 0 && info.Height != 0)
      b.Text("Bits/(Pixel*Frame)", formatBitsPerPixelFrame(info.Width, info.Height, rate, info.FrameRate));
    // Stream and file size are the same number here, as the file is nothing but the stream.
    if (const std::string shown = formatStreamSize(size, size); !shown.empty()) {
      b.Fill("StreamSize", std::to_string(size), "Stream size", shown);
      facts.SetSame("StreamSize", std::to_string(size));
    }
  }
  // Covers the cases where the block above was skipped or had no text to show; the check keeps the
  // size from being written twice.
  if (size > 0 && facts.Projection("StreamSize").empty()) {
    b.Structured("StreamSize", std::to_string(size));
    facts.SetSame("StreamSize", std::to_string(size));
  }
  if (info.BufferSize > 0) {
    b.Structured("BufferSize", std::to_string(info.BufferSize));
    facts.SetSame("BufferSize", std::to_string(info.BufferSize));
  }
  // Asks whether the three flags were found, not whether they are set: a GOP header with all of
  // them 0 still fills the delay fields.
  if (info.GOPDropFrame && info.GOPClosed && info.GOPBrokenLink) {
    facts.SetSame("Delay", "0.000");
    facts.SetSame("Delay_Settings", Sprintf("drop_frame_flag=%d / closed_gop=%d / broken_link=%d",
                                            int(*info.GOPDropFrame), int(*info.GOPClosed), int(*info.GOPBrokenLink)));
    facts.SetSame("Delay_DropFrame", rawYesNo(*info.GOPDropFrame));
    facts.SetSame("Delay_Source", "Stream");
  }
  // Must follow the last SetSame and come before the snapshot below.
  facts.Apply(&b);
  if (info.IntraDCPrecision > 0)
    b.StructuredNode("extra", structuredObjectFromKVs({{"intra_dc_precision", std::to_string(info.IntraDCPrecision)}}));
  out.streams.push_back(canonicalStreamSnapshot(b.store.get(), b.ref, true, false, false, false));
  if (duration > 0) {
    out.info.DurationSeconds = duration;
    out.info.OverallBitRateMode = "Variable";
  }
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser::mpegps
