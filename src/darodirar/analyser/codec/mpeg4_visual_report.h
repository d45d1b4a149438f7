// The report fields of an MPEG-4 Visual stream, decided once for every container.
#pragma once

#include <vector>

#include "darodirar/analyser/codec/mpeg4_visual.h"
#include "darodirar/analyser/codec/video_report_field.h"

namespace pomex::darodirar::analyser {

struct mpeg4VisualFieldOptions {
  // What a stream with B-VOPs states: the longest run of them (AVI), "1" (the probed
  // containers), or "Yes" (a stream of another format).
  enum class bvopValue { runLength, one, yes };
  bvopValue bvop = bvopValue::one;
  // The structured GMC value: the warp point count, "0" for none (AVI), or the text without its
  // " warppoints" tail.
  bool gmcCount = false;
};
// Profile and level, B-VOPs, QPel, GMC and matrix, in that order.
std::vector<videoReportField> mpeg4VisualFormatFields(const mpeg4VisualInfo& info, const mpeg4VisualFieldOptions& o);
// Colour space, chroma subsampling, bit depth, scan type and order, and the compression mode.
std::vector<videoReportField> mpeg4VisualPictureFields(const mpeg4VisualInfo& info);

}  // namespace pomex::darodirar::analyser
