/*
 * Turns VC-1 header facts into an ordered list of report fields. vc1SequenceFields repacks a
 * stream probe's facts, passes them through vc1Fields and appends the terms that have no label.
 * Facts that are empty or zero give no field unless the caller asks for assumed values.
 */
#include "darodirar/analyser/codec/vc1_report.h"

#include <string>
#include <string_view>

#include "darodirar/analyser/codec/video_stream_probes.h"
#include "darodirar/analyser/report/json_values.h"

namespace pomex::darodirar::analyser {

namespace {

// Drops empty values, so an unknown fact leaves no blank row.
void vc1Same(std::vector<videoReportField>& out, std::string_view key, std::string_view label, std::string value) {
  if (!value.empty()) out.push_back({std::string(key), value, std::string(label), value});
}

}  // namespace

std::vector<videoReportField> vc1Fields(const vc1MetaFacts& facts, bool assumeAdvanced) {
  // A value that was read wins; the assumed one only fills a gap.
  auto orAssumed = [assumeAdvanced](const std::string& value, const char* assumed) {
    return value.empty() && assumeAdvanced ? std::string(assumed) : value;
  };
  std::vector<videoReportField> out;
  vc1Same(out, "Format_Profile", "Format profile", orAssumed(facts.profile, "Advanced"));
  // Zero counts as unknown: it becomes 3 under the assumption and is otherwise left out.
  const int level = facts.level == 0 && assumeAdvanced ? 3 : facts.level;
  if (level > 0) vc1Same(out, "Format_Level", "Format level", std::to_string(level));
  vc1Same(out, "ColorSpace", "Color space", "YUV");
  vc1Same(out, "ChromaSubsampling", "Chroma subsampling", orAssumed(facts.chromaSubsampling, "4:2:0"));
  // Pushed directly because the value and its display text differ.
  out.push_back({"BitDepth", "8", "Bit depth", "8 bits"});
  vc1Same(out, "ScanType", "Scan type", orAssumed(facts.scanType, "Progressive"));
  vc1Same(out, "Compression_Mode", "Compression mode", "Lossy");
  return out;
}

std::vector<videoReportField> vc1SequenceFields(const videoStreamFacts& s) {
  if (!s.vc1Parsed) return {};
  const vc1MetaFacts meta{.profile = s.vc1Profile,
                          .level = static_cast<int>(s.vc1Level),
                          .chromaSubsampling = s.vc1ChromaSubsampling,
                          .scanType = s.vc1ScanType,
                          .bufferSize = s.vc1BufferSize};
  // No assumptions here: a header was read, so whatever it lacks stays out.
  std::vector<videoReportField> out = vc1Fields(meta, false);
  out.reserve(out.size() + 4);
  if (s.vc1PixelAspectRatio > 0) out.push_back({"PixelAspectRatio", formatJSONFloat(s.vc1PixelAspectRatio), "", ""});
  if (s.vc1BufferSize > 0) out.push_back({"BufferSize", std::to_string(s.vc1BufferSize), "", ""});
  // Both terms or neither, since one alone states no rate.
  if (s.vc1FrameRateNum > 0 && s.vc1FrameRateDen > 0) {
    out.push_back({"FrameRate_Num", std::to_string(s.vc1FrameRateNum), "", ""});
    out.push_back({"FrameRate_Den", std::to_string(s.vc1FrameRateDen), "", ""});
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
