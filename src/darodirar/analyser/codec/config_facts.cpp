/*
 * Runs the codec configuration parsers and copies their results into the plain structs of
 * config_facts.h, so callers need none of the parser headers. AVC and HEVC share one path: the
 * parser's text fields are taken over and its SPS goes through spsFactsOf. The functions keep no
 * state and may be called in any order.
 */
#include "darodirar/analyser/codec/config_facts.h"

#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/eac3_joc.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/vc1_sequence.h"

namespace pomex::darodirar::analyser {

namespace {

// A field added to codecSPSFacts must be copied here too; otherwise it silently keeps its default
// for both AVC and HEVC.
codecSPSFacts spsFactsOf(const h264SPSInfo& s) {
  codecSPSFacts f;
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

codecConfigFields avcConfigFields(std::span<const uint8_t> codec_private) {
  const avcConfigDetails d = parseAVCConfigDetails(codec_private);
  codecConfigFields out;
  out.fields = d.fields;
  out.sps = spsFactsOf(d.sps);
  // Either a text field or a profile counts as success. The SPS facts are copied regardless, so
  // callers should look at ok first.
  out.ok = !d.fields.empty() || !d.profile.empty();
  return out;
}

codecConfigFields hevcConfigFields(std::span<const uint8_t> codec_private) {
  const hevcConfig c = parseHEVCConfig(codec_private);
  codecConfigFields out;
  out.fields = c.fields;
  out.sps = spsFactsOf(c.info.sps);
  // Same rule as for AVC.
  out.ok = !c.fields.empty() || !c.profile.empty();
  return out;
}

eac3Dec3Facts parseEAC3Dec3Facts(std::span<const uint8_t> data) {
  const eac3Dec3Result r = parseEAC3Dec3(data);
  eac3Dec3Facts out;
  out.parsed = r.info.parsed;
  out.hasJOC = r.info.hasJOC;
  out.hasJOCComplex = r.info.hasJOCComplex;
  out.jocComplexity = r.info.jocComplexity;
  // Separate from parsed; the other facts are copied even when this is false.
  out.ok = r.ok;
  return out;
}

std::string dolbyVisionHDRFormat(std::span<const uint8_t> data) {
  return parseDolbyVisionConfigFromPrivate(data);
}

vc1MetaFacts parseVC1MetaFacts(std::span<const uint8_t> data) {
  const vc1SequenceResult r = parseVC1AnnexBMeta(data);
  vc1MetaFacts out;
  // The result has no ok flag, so a failed parse shows as empty texts and zeros.
  if (!r.ok) return out;
  out.profile = r.info.profile;
  out.level = static_cast<int>(r.info.level);
  out.chromaSubsampling = r.info.chroma;
  out.scanType = r.info.scanType;
  out.bufferSize = static_cast<int64_t>(r.info.bufferSize);
  return out;
}

}  // namespace pomex::darodirar::analyser
