// The Video and Audio report streams of an AVI file's stream records.
#include <algorithm>
#include <array>
#include <cmath>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/aac_config.h"
#include "darodirar/analyser/codec/aac_report.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/frame_sink.h"
#include "darodirar/analyser/codec/library_xvid.h"
#include "darodirar/analyser/codec/mpeg4_visual_report.h"
#include "darodirar/analyser/codec/mpeg_audio_report.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/codec/wave_format.h"
#include "darodirar/analyser/container/avi/avi.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/structured_facts.h"
#include "darodirar/analyser/value_helpers.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace avireport {

// WAVE format tags, compared with aviStream::audioTag. The tag alone decides which probe runs in
// canonicalAVIAudioStream and which fixed facts are written.
constexpr uint16_t kTagPCM = 1;
constexpr uint16_t kTagMP3 = 0x55;
// MPEG-1/2 Layer I or II; the frames say which.
constexpr uint16_t kTagMPEG12 = 0x50;
constexpr uint16_t kTagAAC = 0xFF;
constexpr uint16_t kTagAC3 = 0x2000;
// Packet target handed to the AC-3 probe; the MPEG audio probe sets none.
constexpr int kAC3MaxFrames = 404;

std::string decimal(int64_t v) { return std::to_string(v); }

// Matching is exact and case-sensitive, and an unlisted code is returned unchanged as its own
// format name. The "MPEG-4 Visual" text is compared again in canonicalAVIVideoStream, so the two
// spellings have to stay the same.
std::string videoFormat(std::string_view code) {
  if (code == "H264" || code == "AVC1") return "AVC";
  if (code == "MJPG") return "Motion JPEG";
  if (code == "MP4V" || code == "XVID" || code == "DX50" || code == "DIVX" || code == "FMP4") return "MPEG-4 Visual";
  return std::string(code);
}

// Counts with no single agreed text here, such as 4, 7 and 8, give an empty string, which the
// callers take as "write no field". layoutByCount does cover those counts.
std::string positionsByCount(uint64_t c) {
  switch (c) {
    case 1:
      return "Front: C";
    case 2:
      return "Front: L R";
    case 3:
      return "Front: L C R";
    case 5:
      return "Front: L C R, Side: L R";
    case 6:
      return "Front: L C R, Side: L R, LFE";
    default:
      return "";
  }
}

// Indexed by count minus one, so 6 channels read entry 5, "C L R Ls Rs LFE". The lower bound is
// tested before the subtraction because c is unsigned and 0 would wrap to a huge index.
std::string layoutByCount(uint64_t c) {
  static constexpr std::array<std::string_view, 8> kLayouts = {
      "M", "L R", "C L R", "L R Ls Rs", "C L R Ls Rs", "C L R Ls Rs LFE", "C L R Ls Rs Lb Rb", "C L R Ls Rs Lb Rb LFE"};
  return c >= 1 && c <= kLayouts.size() ? std::string(kLayouts[c - 1]) : "";
}

// The shortest decimal text of a number.
std::string shortest(double v) {
  // Six decimals are the limit of precision. 44100 becomes "44100.000000", loses its zeros and
  // then the point, and ends as "44100"; 16.5 ends as "16.5". Trimming stops at the point,
  // otherwise the zeros of the whole part would go too and 44100 would shrink to 441.
  std::string s = Sprintf("%.6f", v);
  while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
    const bool dot = s.back() == '.';
    s.pop_back();
    if (dot) break;
  }
  return s;
}

}  // namespace avireport

// The tolerance absorbs rounding but not a nearby shape: 640x480 gives "4:3", while 1366x768 is
// 1.7786, about 0.0009 away from 16:9, and prints as "1.779".
std::string formatAVIAspectRatio(double ratio) {
  if (std::abs(ratio - 4.0 / 3.0) < 0.0005) return "4:3";
  if (std::abs(ratio - 16.0 / 9.0) < 0.0005) return "16:9";
  return Sprintf("%.3f", ratio);
}

// Builds the Video report stream from one stream record. Fields with a display text go straight
// into the builder, while facts collects structured values on the side and has to be applied
// before the snapshot. A field whose source is zero or empty is mostly left out instead of being
// written as zero, so each block tests its inputs first, which also protects the divisions.
Stream canonicalAVIVideoStream(const aviStream& s, int64_t file_size, const aviMainHeader& main) {
  using avireport::decimal;
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  canonicalStructuredFacts facts;
  // The format name prefers the handler and the codec ID below prefers the compression code, each
  // falling back to the other. Handler "DIVX" with compression "FMP4" thus reports MPEG-4 Visual
  // as the format and FMP4 as the codec ID.
  const std::string code = !s.handler.empty() ? s.handler : s.compression;
  const std::string format = avireport::videoFormat(code);
  const std::string codec_id = !s.compression.empty() ? s.compression : s.handler;
  b.Fill("ID", decimal(s.index), "ID", decimal(s.index));
  if (!code.empty()) b.Fill("Format", format, "Format", format);
  mpeg4VisualInfo visual;
  visual.Profile = s.profile;
  visual.BVOP = s.bvop;
  visual.BVOPCount = s.bvopCount;
  visual.QPel = s.qpel;
  visual.GMC = s.gmc;
  visual.Matrix = s.matrix;
  visual.ColorSpace = s.colorSpace;
  visual.ChromaSubsampling = s.chroma;
  visual.BitDepth = s.bitDepth;
  visual.ScanType = s.scanType;
  visual.ScanOrder = s.scanOrder;
  using bvopValue = mpeg4VisualFieldOptions::bvopValue;
  // Only MPEG-4 Visual asks for the run-length form of the B-frame value, which is what bvopCount
  // supplies; other formats ask for the plain one.
  const mpeg4VisualFieldOptions visualOptions{.bvop = format == "MPEG-4 Visual" ? bvopValue::runLength : bvopValue::yes,
                                              .gmcCount = true};
  applyVideoReportFields(b, mpeg4VisualFormatFields(visual, visualOptions));
  if (s.packedBitstream)
    b.Fill("MuxingMode", "MuxingMode_PackedBitstream", "Muxing mode", "MuxingMode_PackedBitstream");
  if (!codec_id.empty()) b.Fill("CodecID", splitCodecID(codec_id).First, "Codec ID", codec_id);
  // A duration that is not positive leaves out the bit rate as well, because the rate is computed
  // from it.
  const double d = aviStreamDuration(s, main);
  if (d > 0) {
    const int64_t ms = roundHalfAway(d * 1000);
    b.Fill("Duration", decimal(ms), "Duration", formatDuration(d));
    facts.Set("Duration", decimal(ms), Sprintf("%.3f", d));
  }
  const aviFrameRateRatio ratio = aviConventionalFrameRateRatio(s);
  if (s.bytes > 0 && d > 0) {
    double time = d;
    // For XVID, and for packed streams with a 1001 denominator, the time is recomputed from the
    // frame rate as rounded to three decimals. With 2400 frames at 24000/1001 the exact time is
    // 100.1 s, but 2400 / 23.976 is 100.1001 s, so 12512500 bytes give 999999 b/s instead of
    // 1000000.
    const double rounded = static_cast<double>(roundHalfAway(ratio.rate * 1000)) / 1000;
    if ((s.compression == "XVID" || (s.packedBitstream && ratio.den == 1001)) && s.length != 0 && ratio.rate > 0 &&
        rounded > 0) {
      time = s.length / rounded;
    }
    const double bit_rate = static_cast<double>(s.bytes) * 8 / time;
    b.Fill("BitRate", decimal(roundHalfAway(bit_rate)), "Bit rate", formatBitrate(bit_rate));
    facts.SetSame("BitRate", decimal(roundHalfAway(bit_rate)));
    if (s.width != 0 && s.height != 0 && ratio.rate > 0) {
      b.Text("Bits/(Pixel*Frame)", formatBitsPerPixelFrame(s.width, s.height, bit_rate, ratio.rate));
    }
  }
  if (s.bitRateNominal > 0) {
    b.Fill("BitRate_Nominal", decimal(s.bitRateNominal), "Nominal bit rate",
           formatBitrate(static_cast<double>(s.bitRateNominal)));
    facts.SetSame("BitRate_Nominal", decimal(s.bitRateNominal));
  }
  if (s.width != 0) b.Fill("Width", decimal(s.width), "Width", formatThousands(s.width) + " pixels");
  if (s.height != 0) b.Fill("Height", decimal(s.height), "Height", formatThousands(s.height) + " pixels");
  if (s.width != 0 && s.height != 0) {
    // Pixels are taken as square, so the display ratio is simply width over height: 640x480 fills
    // "1.333" as the value and "4:3" as the text.
    const double dar = static_cast<double>(s.width) / s.height;
    b.Fill("PixelAspectRatio", "1.000", "Pixel aspect ratio", "1.000");
    b.Fill("DisplayAspectRatio", Sprintf("%.3f", dar), "Display aspect ratio", formatAVIAspectRatio(dar));
  }
  if (ratio.rate > 0) {
    // A whole rate prints as "25.000 FPS"; any other denominator is shown with its fraction, as in
    // "23.976 (24000/1001) FPS".
    const std::string text = ratio.den == 1 ? Sprintf("%.3f FPS", ratio.rate)
                                            : Sprintf("%.3f (%d/%d) FPS", ratio.rate, ratio.num, ratio.den);
    b.Fill("FrameRate", Sprintf("%.3f", ratio.rate), "Frame rate", text);
    b.Structured("FrameRate_Num", decimal(ratio.num));
    b.Structured("FrameRate_Den", decimal(ratio.den));
    if (s.writingLib.starts_with("XviD0050")) {
      // The original rate is the raw rate over scale from the stream header, not the conventional
      // ratio used above; a zero in either gives 0.000 instead of a division by zero.
      const double original = s.rate != 0 && s.scale != 0 ? static_cast<double>(s.rate) / s.scale : 0;
      b.Structured("FrameRate_Original", Sprintf("%.3f", original));
    }
    // The frame count is the header's length field and sits inside the frame rate block, so a
    // stream without a usable rate gets no count from here.
    if (s.length != 0) {
      facts.SetSame("FrameCount", decimal(s.length));
      b.Structured("FrameCount", decimal(s.length));
    }
  }
  // Second use of the same visual record: its format part was written near the top, its picture
  // part here.
  applyVideoReportFields(b, mpeg4VisualPictureFields(visual));
  // Video is the time origin of the report. canonicalAVIAudioStream relies on this when it gives
  // Video_Delay the same value as Delay.
  b.Fill("Delay", "0.000", "Delay", "0.000");
  facts.SetSame("Delay", "0.000");
  if (s.bytes != 0) {
    b.Fill("StreamSize", decimal(static_cast<int64_t>(s.bytes)), "Stream size",
           formatStreamSize(static_cast<int64_t>(s.bytes), file_size));
    facts.SetSame("StreamSize", decimal(static_cast<int64_t>(s.bytes)));
  }
  if (!s.matrixData.empty()) {
    facts.SetSame("Format_Settings_Matrix_Data", s.matrixData);
    b.Structured("Format_Settings_Matrix_Data", s.matrixData);
  }
  if (!s.writingLib.empty()) {
    // The display text keeps the library string as found in the stream, while the structured
    // value, name and version come from its canonical form.
    std::string lib = canonicalEncodedLibrary(s.writingLib);
    b.Fill("Encoded_Library", lib, "Writing library", s.writingLib);
    const textPair parts = splitEncodedLibrary(lib);
    if (!parts.First.empty()) {
      b.Structured("Encoded_Library_Name", parts.First);
      b.Structured("Encoded_Library_Version", parts.Second);
    }
  }
  // A string that carries "build=" is left to the split above; the others go through the Xvid
  // version lookup, and a missing version or date is skipped on its own.
  if (s.writingLib.starts_with("XviD") && s.writingLib.find("build=") == std::string::npos) {
    if (const libraryVersionDate x = xvidLibraryVersionDate(s.writingLib); x.Found) {
      facts.SetSame("Encoded_Library_Name", "XviD");
      if (!x.Version.empty()) facts.SetSame("Encoded_Library_Version", x.Version);
      if (!x.Date.empty()) facts.SetSame("Encoded_Library_Date", x.Date);
    }
  }
  // The name is set even when the lookup below finds no version.
  if (s.writingLib.starts_with("DivX")) {
    facts.SetSame("Encoded_Library_Name", "DivX");
    if (const libraryVersionDate x = divxLibraryVersionDate(s.writingLib); x.Found) {
      if (!x.Version.empty()) facts.SetSame("Encoded_Library_Version", x.Version);
      if (!x.Date.empty()) facts.SetSame("Encoded_Library_Date", x.Date);
    }
  }
  if (s.bufferSize > 0) facts.SetSame("BufferSize", decimal(s.bufferSize));
  // Values held in facts reach the builder only through this call, so it must follow the last Set
  // and precede Snapshot.
  facts.Apply(&b);
  return b.Snapshot(false, false, false, false);
}

namespace avireport {

struct xingFound {
  uint32_t frames = 0;
  uint32_t bytes = 0;
  bool found = false;
};

// Reads the frame and byte counts of a Xing or Info header. The last occurrence of the word is
// taken, which is the one nearest the LAME tag because the caller passes only the bytes before
// that tag. "Info" is tried only when "Xing" is absent or too close to the end to hold its flags.
xingFound aviXingInfo(std::span<const uint8_t> data) {
  for (std::string_view word : {std::string_view("Xing"), std::string_view("Info")}) {
    const auto it = std::find_end(data.begin(), data.end(), word.begin(), word.end());
    if (it == data.end()) continue;
    const auto at = static_cast<size_t>(it - data.begin());
    if (data.size() - at < 8) continue;
    xingFound out{0, 0, true};
    // Flag bit 0 announces a frame count and bit 1 a byte count, stored back to back as big-endian
    // words. With flags 3 the byte count is at offset 12 from the word, with flags 2 it is at
    // offset 8, hence the step of p. A count cut off by the end stays 0 while found is still true.
    const auto flags = static_cast<uint32_t>(bytes::internal::LoadBE<4>(&data[at + 4]));
    size_t p = at + 8;
    if ((flags & 1) != 0 && data.size() - p >= 4) {
      out.frames = static_cast<uint32_t>(bytes::internal::LoadBE<4>(&data[p]));
      p += 4;
    }
    if ((flags & 2) != 0 && data.size() - p >= 4)
      out.bytes = static_cast<uint32_t>(bytes::internal::LoadBE<4>(&data[p]));
    return out;
  }
  return {};
}

}  // namespace avireport

// Reads the encoder name and its settings from the first "LAME" in the sample. The name alone is
// enough for a result; the numeric fields are trusted only if a Xing or Info header precedes it,
// since the word may also occur without such a header.
aviLAMEInfo parseAVILAMEInfo(std::span<const uint8_t> data) {
  static constexpr std::string_view kLAME = "LAME";
  const auto it = std::search(data.begin(), data.end(), kLAME.begin(), kLAME.end());
  if (it == data.end()) return {};
  const auto at = static_cast<size_t>(it - data.begin());
  if (data.size() - at < 9) return {};
  // The version text is nine bytes, shortened by its trailing zeros: "LAME3.97" plus one zero byte
  // becomes eight characters. A control or non-ASCII byte that remains rejects the whole tag.
  std::span<const uint8_t> text = data.subspan(at, 9);
  while (text.size() > 5 && text.back() == 0) text = text.first(text.size() - 1);
  for (uint8_t c : text) {
    if (c < 0x20 || c > 0x7E) return {};
  }
  aviLAMEInfo out;
  out.library.assign(reinterpret_cast<const char*>(text.data()), text.size());
  const avireport::xingFound x = avireport::aviXingInfo(data.first(at));
  if (x.found) {
    out.xingFound = true;
    out.xingFrames = x.frames;
    out.xingBytes = x.bytes;
    // The furthest byte read is at offset 20, so 21 bytes are needed from the start of the tag.
    if (data.size() - at >= 21) {
      // The low four bits of byte 9 hold the rate method, byte 10 the lowpass in units of 100 Hz
      // and byte 20 the bit rate in kb/s. Method 2, lowpass 160 and rate 128 give "-lowpass 16
      // --abr 128" and a nominal rate of 128000; method 1 writes "-b" instead. Methods from 2 up
      // count as variable.
      const int v = data[at + 9] & 0x0F;
      const int l = data[at + 10];
      const int r = data[at + 20];
      out.nominalBitRate = int64_t{r} * 1000;
      out.variable = v >= 2;
      if (l != 0 && r != 0 && (v == 1 || v == 2)) {
        out.settings =
            Sprintf("-m j -V 4 -q 2 -lowpass %s %s %d", avireport::shortest(l / 10.0), v == 2 ? "--abr" : "-b", r);
      }
    }
  }
  return out;
}

// The probe belongs to the local sink, so its header is copied into the result before returning.
// The offset returned with it is the byte position that canonicalAVIAudioStream turns into a
// delay.
mp3FrameAt probeAVIMPEGAudio(std::span<const uint8_t> data, int layer) {
  frameSink sink;
  elementaryStream es;
  es.codec = "MPEG Audio";
  audioFrameProbe* probe = sink.openAudio(es);
  probe->keepFrameDigest = false;
  const size_t at = sink.consumeUnframed(es.id, data, layer);
  if (!probe->ok) return {};
  return {probe->mp3, at, true};
}

// Gathers frames up to the packet target. info is copied even without a match, so callers must
// test found before they use it; offset is reset to 0 in that case.
aviAC3Probe probeAVIAC3(std::span<const uint8_t> data) {
  aviAC3Probe out;
  frameSink sink;
  elementaryStream es;
  es.codec = "AC-3";
  audioFrameProbe* probe = sink.openAudio(es);
  probe->collect = true;
  probe->targetPackets = avireport::kAC3MaxFrames;
  out.offset = sink.consumeUnframed(es.id, data);
  out.found = probe->ok;
  if (!out.found) out.offset = 0;
  out.info = probe->info;
  return out;
}

// Builds the Audio report stream. Frame probes chosen by the format tag run first on the payload
// sample, then their results correct or complete what the stream header says. The list of all
// streams serves only to find the video packet count for the interleave figures. As with video,
// facts is applied once at the end.
Stream canonicalAVIAudioStream(const aviStream& s, const std::vector<aviStream>& all, int64_t file_size,
                               int64_t preload, std::span<const uint8_t> payload, double video_rate) {
  using namespace avireport;
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  canonicalStructuredFacts facts;
  b.Fill("ID", decimal(s.index), "ID", decimal(s.index));
  // For tags that have no probe these stay at their defaults, so the found tests further down
  // simply fail.
  mp3FrameAt mp3;
  aviLAMEInfo lame;
  aviAC3Probe ac3;
  if (s.audioTag == kTagMP3) {
    mp3 = probeAVIMPEGAudio(payload, 3);
    lame = parseAVILAMEInfo(payload);
  }
  if (s.audioTag == kTagMPEG12) mp3 = probeAVIMPEGAudio(payload, 0);
  if (s.audioTag == kTagAC3) ac3 = probeAVIAC3(payload);
  // Upper-case hex without prefix or padding: 0x55 gives "55" and 0x2000 gives "2000".
  std::string codec_id = Sprintf("%X", s.audioTag);
  switch (s.audioTag) {
    case kTagPCM:
      b.Fill("Format", "PCM", "Format", "PCM");
      facts.SetSame("Format_Settings_Endianness", "Little");
      facts.SetSame("Format_Settings_Sign", "Signed");
      facts.SetSame("BitRate_Mode", "CBR");
      break;
    case kTagMP3:
      b.Fill("Format", "MPEG Audio", "Format", "MPEG Audio");
      facts.SetSame("Format_Profile", "Layer 3");
      facts.SetSame("Format_Version", "1");
      facts.SetSame("Compression_Mode", "Lossy");
      break;
    case kTagMPEG12:
      b.Fill("Format", "MPEG Audio", "Format", "MPEG Audio");
      if (mp3.found) {
        facts.SetSame("Format_Profile", std::string(mp3LayerName(mp3.header)));
        facts.SetSame("Format_Version", std::string(mpegAudioVersionNumber(mp3.header.versionID)));
      }
      facts.SetSame("Compression_Mode", "Lossy");
      break;
    case kTagAAC: {
      b.Fill("Format", "AAC", "Format", "AAC");
      b.Text("Format/Info", aacFormatInfo("LC"));
      facts.SetSame("Compression_Mode", "Lossy");
      const aacAudioSpecificConfig asc = parseAACAudioSpecificConfig(s.audioExtra);
      // The object type is appended to the tag, so AAC LC, type 2, gets the codec ID "FF-2".
      if (asc.ok && asc.audioObjectType > 0) {
        codec_id += "-" + decimal(asc.audioObjectType);
        if (const std::string name = aacProfileText(asc.audioObjectType); !name.empty()) {
          facts.SetSame("Format_AdditionalFeatures", name);
        }
      }
      break;
    }
    case kTagAC3: {
      b.Fill("Format", "AC-3", "Format", "AC-3");
      b.Text("Format/Info", "Audio Coding 3");
      const std::string commercial = ac3CommercialName("AC-3", false);
      b.Fill("Format_Commercial_IfAny", commercial, "Commercial name", commercial);
      facts.SetSame("Format_Settings_Endianness", "Big");
      facts.SetSame("BitRate_Mode", "CBR");
      facts.SetSame("Compression_Mode", "Lossy");
      break;
    }
    default:
      // Tags the cases above leave out but that name a known format still give it.
      if (const std::string_view name = waveFormatName(s.audioTag); !name.empty()) {
        b.Fill("Format", std::string(name), "Format", std::string(name));
      }
      break;
  }
  // The GUID of an extensible header replaces the ID entirely, including an AAC object type
  // suffix.
  if (!s.audioGuid.empty()) codec_id = s.audioGuid;
  if (s.audioTag != 0) {
    b.Fill("CodecID", codec_id, "Codec ID", codec_id);
    facts.SetSame("CodecID", codec_id);
  }
  uint64_t c = s.audioChans;
  double rate = s.audioRate;
  // Values read from AC-3 frames win over the header, but a zero from the probe leaves the
  // header's value in place.
  if (ac3.found) {
    if (ac3.info.channels != 0) c = ac3.info.channels;
    if (ac3.info.sampleRate > 0) rate = ac3.info.sampleRate;
  }
  if (c != 0) {
    b.Fill("Channels", decimal(static_cast<int64_t>(c)), "Channel(s)",
           c == 1 ? "1 channel" : Sprintf("%d channels", c));
    facts.SetSame("Channels", decimal(static_cast<int64_t>(c)));
  }
  // Sources in order: the header's channel mask unless AC-3 frames were read, then the AC-3
  // layout, then a guess from the count for AAC alone. Other formats without a mask get no layout.
  if (s.audioMask != 0 && !ac3.found) {
    facts.SetSame("ChannelLayout", waveChannelLayout(s.audioMask));
    facts.SetSame("ChannelPositions", waveChannelPositions(s.audioMask));
  } else if (ac3.found && !ac3.info.layout.empty()) {
    facts.SetSame("ChannelLayout", ac3.info.layout);
    // This layout has no centre channel, yet a count of 5 would map to "Front: L C R, Side: L R",
    // so it needs its own text.
    const std::string pos = ac3.info.layout == "L R Ls Rs LFE" ? "Front: L R, Side: L R, LFE" : positionsByCount(c);
    if (!pos.empty()) facts.SetSame("ChannelPositions", pos);
  } else if (s.audioTag == kTagAAC) {
    if (const std::string l = layoutByCount(c); !l.empty()) facts.SetSame("ChannelLayout", l);
    if (const std::string p = positionsByCount(c); !p.empty()) facts.SetSame("ChannelPositions", p);
  }
  if (rate > 0) {
    b.Fill("SamplingRate", shortest(rate), "Sampling rate", formatSampleRate(rate));
    facts.SetSame("SamplingRate", shortest(rate));
  }
  // The stream header's timing comes first. If it yields nothing, payload size over average bytes
  // per second is used: 1600000 bytes at 16000 per second is 100 s.
  double d = 0;
  if (s.rate != 0 && s.scale != 0 && s.length != 0) d = aviStreamDuration(s, {});
  if (d == 0 && s.bytes != 0 && s.audioAvgBps != 0) d = static_cast<double>(s.bytes) / s.audioAvgBps;
  double bit_rate = static_cast<double>(s.audioAvgBps) * 8;
  if (ac3.found && ac3.info.bitRateKbps > 0) bit_rate = static_cast<double>(ac3.info.bitRateKbps) * 1000;
  if (lame.variable && lame.xingFrames != 0 && s.bytes != 0 && rate > 0) {
    // A frame of 1152 samples lasts 1152 / rate seconds, so bits per second is mean frame bytes
    // times rate over 144. 4180000 bytes in 10000 frames at 44100 Hz average 418 bytes and give
    // 128013 b/s. Padding bytes are added back to the payload for this mean.
    bit_rate = static_cast<double>(
        roundHalfAway(rate * (static_cast<double>(s.bytes + s.paddingBytes) / lame.xingFrames) / 144));
    if (lame.library.starts_with("LAME3.97")) bit_rate += 1;
  }
  const auto nominal = static_cast<double>(lame.nominalBitRate);
  // A rate within 2 percent of the encoder's nominal one is replaced by it: 128013 becomes 128000.
  // This must come before the mode test below, which looks for exact standard rates.
  if (nominal > 0 && bit_rate > 0 && std::abs(bit_rate - nominal) / nominal < 0.02) bit_rate = nominal;
  if (bit_rate > 0) {
    b.Fill("BitRate", decimal(roundHalfAway(bit_rate)), "Bit rate", formatBitrate(bit_rate));
    facts.SetSame("BitRate", decimal(roundHalfAway(bit_rate)));
  }
  if (s.audioTag == kTagMP3) {
    static constexpr std::array<int, 18> kRates = {8000,   16000,  24000,  32000,  40000,  48000,
                                                   56000,  64000,  80000,  96000,  112000, 128000,
                                                   144000, 160000, 192000, 224000, 256000, 320000};
    const bool standard = std::find(kRates.begin(), kRates.end(), roundHalfAway(bit_rate)) != kRates.end();
    // Without a variable flag from the tag, a rate outside the table is taken as variable, so
    // 128000 is CBR and 133000 is VBR. The nominal rate is added only when it still differs after
    // the snap above.
    const std::string mode = lame.variable ? "VBR" : standard ? "CBR" : "VBR";
    facts.SetSame("BitRate_Mode", mode);
    if (mode == "VBR" && nominal > 0 && bit_rate != nominal)
      facts.SetSame("BitRate_Nominal", decimal(lame.nominalBitRate));
  }
  if (d > 0) {
    const int64_t ms = roundHalfAway(d * 1000);
    b.Fill("Duration", decimal(ms), "Duration", formatDuration(d));
    facts.Set("Duration", decimal(ms), Sprintf("%.3f", static_cast<double>(ms) / 1000));
    if (s.audioTag == kTagAC3 && s.delayBytes == 0) facts.SetSame("Source_Duration", decimal(ms));
    if (rate > 0) {
      int64_t count = roundHalfAway(static_cast<double>(ms) / 1000 * rate);
      // The encoder's own frame count is more exact than duration times rate. The product is
      // formed in 64 bits, as 1152 times a count above about 3.7 million no longer fits in 32.
      if (s.audioTag == kTagMP3 && lame.xingFrames != 0) count = int64_t{lame.xingFrames} * 1152;
      if (count > 0) facts.SetSame("SamplingCount", decimal(count));
    }
  }
  if (s.bytes != 0) {
    b.Fill("StreamSize", decimal(static_cast<int64_t>(s.bytes)), "Stream size",
           formatStreamSize(static_cast<int64_t>(s.bytes), file_size));
    facts.SetSame("StreamSize", decimal(static_cast<int64_t>(s.bytes)));
  }
  if (s.audioBits != 0) facts.SetSame("BitDepth", decimal(s.audioBits));
  if (s.audioTag == kTagMPEG12 && mp3.found) {
    const int64_t spf = mp3SamplesPerFrame(mp3.header);
    facts.SetSame("SamplesPerFrame", decimal(spf));
    if (spf > 0) facts.SetSame("FrameRate", Sprintf("%.3f", static_cast<double>(mp3.header.sampleRate) / spf));
    // Layers I and II have no mid/side or intensity extension texts.
    if (mp3.header.channels == 2 && mp3.header.channelMode == 1) facts.SetSame("Format_Settings_Mode", "Joint stereo");
  }
  if (s.audioTag == kTagMP3 && mp3.found) {
    // versionID 3 is MPEG-1 with 1152 samples per Layer III frame; the later versions have 576.
    // 44100 Hz and 22050 Hz therefore both give 38.281 frames per second.
    const int spf = mp3.header.versionID == 3 ? 1152 : 576;
    if (lame.xingFound) {
      facts.SetSame("SamplesPerFrame", decimal(spf));
      facts.SetSame("FrameRate", Sprintf("%.3f", static_cast<double>(mp3.header.sampleRate) / spf));
      if (lame.xingFrames != 0) facts.SetSame("FrameCount", decimal(lame.xingFrames));
    }
    if (mp3.header.channels == 2 && mp3.header.channelMode == 1) {
      facts.SetSame("Format_Settings_Mode", "Joint stereo");
      // Bit 1 of the extension is mid/side and bit 0 intensity. With both set only "MS Stereo" is
      // written, except for LAME3.98, where the mid/side text is withheld and the intensity test
      // still applies.
      if ((mp3.header.modeExtension & 2) != 0 && !lame.library.starts_with("LAME3.98")) {
        facts.SetSame("Format_Settings_ModeExtension", "MS Stereo");
      } else if ((mp3.header.modeExtension & 1) != 0) {
        facts.SetSame("Format_Settings_ModeExtension", "Intensity Stereo");
      }
    }
  }
  if (s.audioTag == kTagAAC) {
    // An AAC frame is counted as 1024 samples, so 48000 Hz gives 46.875 frames per second.
    facts.SetSame("SamplesPerFrame", "1024");
    if (rate > 0) facts.SetSame("FrameRate", Sprintf("%.3f", rate / 1024));
  }
  if (ac3.found) {
    if (ac3.info.spf > 0) facts.SetSame("SamplesPerFrame", decimal(ac3.info.spf));
    if (ac3.info.frameRate > 0) facts.SetSame("FrameRate", Sprintf("%.3f", ac3.info.frameRate));
    if (const std::string kind = ac3ServiceKindCode(ac3.info.bsmod); !kind.empty()) facts.SetSame("ServiceKind", kind);
    writeAC3TextLines(&b, ac3.info);
    audioFrameProbe probe;
    probe.format = "AC-3";
    const std::vector<jsonKV> rows = ac3ExtraFields(probe, false, "", ac3.info);
    if (!rows.empty()) b.StructuredNode("extra", structuredObjectFromKVs(rows));
  }
  uint32_t v = 0;
  // The first video stream that has packets is the reference for interleaving.
  for (const aviStream& o : all) {
    if (o.kind == "Video" && o.packetCount != 0) {
      v = o.packetCount;
      break;
    }
  }
  if (s.packetCount != 0 && v > 0 && video_rate > 0) {
    // Video packets per audio packet: 2500 against 1250 gives 2.00 frames, or 0.080 s at 25 frames
    // per second.
    const double per = static_cast<double>(v) / s.packetCount;
    facts.SetSame("Interleave_VideoFrames", Sprintf("%.2f", per));
    facts.SetSame("Interleave_Duration", Sprintf("%.3f", per / video_rate));
    // The preload is in bytes, so dividing by bytes per second gives seconds. It is cut down to
    // whole milliseconds, not rounded: 8009 bytes at 16000 per second is 0.500.
    if (preload != 0 && s.audioAvgBps != 0) {
      facts.SetSame("Interleave_Preload",
                    Sprintf("%.3f", std::floor(static_cast<double>(preload) / s.audioAvgBps * 1000) / 1000));
    }
  }
  // For AC-3 the delay bytes decide the alignment; other formats count as aligned when the block
  // or sample size exceeds one byte.
  if (s.audioTag == kTagAC3) {
    facts.SetSame("Alignment", s.delayBytes != 0 ? "Split" : "Aligned");
  } else {
    facts.SetSame("Alignment", s.audioAlign > 1 || s.sampleSize > 1 ? "Aligned" : "Split");
  }
  // The delay is the playing time of the bytes before the first frame, and stays 0 when the
  // average byte rate or a frame is missing.
  double t = 0;
  if (s.audioAvgBps != 0) {
    if ((s.audioTag == kTagMP3 || s.audioTag == kTagMPEG12) && mp3.found) {
      t = s.rate != 0 ? static_cast<double>(mp3.offset) / s.rate : 0;
    } else if (ac3.found) {
      size_t at = ac3.offset;
      // The first AC-3 sync word, 0x0B 0x77, replaces the probe's offset if one is present; at
      // 16000 bytes per second, offset 1600 is 0.100 s. Writing the bound as i + 1 keeps an empty
      // payload from wrapping the unsigned size.
      for (size_t i = 0; i + 1 < payload.size(); ++i) {
        if (payload[i] == 0x0B && payload[i + 1] == 0x77) {
          at = i;
          break;
        }
      }
      t = static_cast<double>(at) / s.audioAvgBps;
    }
  }
  facts.SetSame("Delay", Sprintf("%.3f", t));
  facts.SetSame("Delay_Source", "Stream");
  facts.SetSame("Video_Delay", Sprintf("%.3f", t));
  if (!s.title.empty()) b.Fill("Title", s.title, "Title", s.title);
  if (!lame.library.empty()) facts.SetSame("Encoded_Library", lame.library);
  if (!lame.settings.empty()) facts.SetSame("Encoded_Library_Settings", lame.settings);
  facts.Apply(&b);
  return b.Snapshot(false, true, false, false);
}

}  // namespace pomex::darodirar::analyser
