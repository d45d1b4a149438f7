// The Matroska track rules' view of the codec probes: configuration records, the E-AC-3
// "dec3" extension, Dolby Vision records and VC-1 sequence headers.
#include "darodirar/analyser/container/matroska/codec_seams.h"

#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/eac3_joc.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/vc1_sequence.h"

namespace pomex::darodirar::analyser {

namespace {

// Copies field by field between two separate types and serves both AVC and HEVC. A field added to
// matroskaSPSFacts keeps its default until it is copied here as well.
matroskaSPSFacts spsFactsOf(const h264SPSInfo& s) {
  matroskaSPSFacts f;
  f.Width = s.Width;
  f.Height = s.Height;
  f.CodedWidth = s.CodedWidth;
  f.CodedHeight = s.CodedHeight;
  f.SARWidth = s.SARWidth;
  f.SARHeight = s.SARHeight;
  f.HasSAR = s.HasSAR;
  f.FrameRate = s.FrameRate;
  f.FixedFrameRate = s.FixedFrameRate;
  f.HasFixedFrameRate = s.HasFixedFrameRate;
  f.BitRate = s.BitRate;
  f.BitRateCBR = s.BitRateCBR;
  f.HasBitRate = s.HasBitRate;
  f.HasBitRateCBR = s.HasBitRateCBR;
  f.BufferSize = s.BufferSize;
  f.BufferSizeNAL = s.BufferSizeNAL;
  f.BufferSizeVCL = s.BufferSizeVCL;
  f.HasBufferSize = s.HasBufferSize;
  f.HasBufferSizeNAL = s.HasBufferSizeNAL;
  f.HasBufferSizeVCL = s.HasBufferSizeVCL;
  f.ColorRange = s.ColorRange;
  f.HasColorRange = s.HasColorRange;
  f.ColorPrimaries = s.ColorPrimaries;
  f.TransferCharacteristics = s.TransferCharacteristics;
  f.MatrixCoefficients = s.MatrixCoefficients;
  return f;
}

}  // namespace

matroskaConfigFields matroskaAVCConfigFields(std::span<const uint8_t> codec_private) {
  const avcConfigDetails d = parseAVCConfigDetails(codec_private);
  matroskaConfigFields out;
  out.fields = d.fields;
  out.sps = spsFactsOf(d.sps);
  // One text field or a profile is enough for success. The SPS facts do not count towards it and
  // are filled in either way, so a caller has to test ok before relying on them.
  out.ok = !d.fields.empty() || !d.profile.empty();
  return out;
}

matroskaConfigFields matroskaHEVCConfigFields(std::span<const uint8_t> codec_private) {
  const hevcConfig c = parseHEVCConfig(codec_private);
  matroskaConfigFields out;
  out.fields = c.fields;
  out.sps = spsFactsOf(c.info.sps);
  // Same rule as for AVC: a record that yields neither fields nor a profile is reported as not ok,
  // whatever its SPS facts hold.
  out.ok = !c.fields.empty() || !c.profile.empty();
  return out;
}

// The facts are copied even when the parser reports failure. The ok flag is the parser's own
// verdict, while parsed comes from the facts, so the two are kept apart.
matroskaEAC3Facts matroskaParseEAC3Dec3(std::span<const uint8_t> data) {
  const eac3Dec3Result r = parseEAC3Dec3(data);
  matroskaEAC3Facts out;
  out.parsed = r.info.parsed;
  out.hasJOC = r.info.hasJOC;
  out.hasJOCComplex = r.info.hasJOCComplex;
  out.jocComplexity = r.info.jocComplexity;
  out.ok = r.ok;
  return out;
}

std::string matroskaDolbyVisionHDRFormat(std::span<const uint8_t> data) {
  return parseDolbyVisionConfigFromPrivate(data);
}

matroskaVC1Facts matroskaParseVC1Meta(std::span<const uint8_t> data) {
  const vc1SequenceResult r = parseVC1AnnexBMeta(data);
  matroskaVC1Facts out;
  // This record has no ok flag, so failure shows only as empty texts and zero numbers. Returning
  // here keeps values from a failed parse out of the result.
  if (!r.ok) return out;
  out.profile = r.info.profile;
  out.level = static_cast<int>(r.info.level);
  out.chromaSubsampling = r.info.chroma;
  out.scanType = r.info.scanType;
  out.bufferSize = static_cast<int64_t>(r.info.bufferSize);
  return out;
}

}  // namespace pomex::darodirar::analyser
