// AVC's report fields, owned by the codec so that every container writes them alike: the format
// group (profile, level, entropy coding, references, colour model, scan), the picture group
// (size, display shape, frame rate), the HRD and the stored size.
#pragma once

#include <cstdint>
#include <vector>

#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/video_report_field.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// The structured values of the format group, each with the text line it twins. The profile,
// reference frames and scan type take their text from the stream's own lines (the SPS reader's,
// which show the profile with its level); a field whose line is not there has no text. The
// level is structured only.
std::vector<videoReportField> avcFormatFields(const avcConfigInfo& config, const h264SPSInfo& sps,
                                              const std::vector<Field>& texts);

// Width, height, the display aspect ratio (the picture's shaped by the SPS's sample aspect ratio),
// the frame rate and the colour space; a display ratio that reads as no number is a text line only.
std::vector<videoReportField> avcPictureFields(const h264SPSInfo& sps, uint64_t width, uint64_t height,
                                               double frameRate);

// The HRD's maximum bit rate and buffer size, structured only: the buffer is "NAL / VCL" when
// both HRDs state one.
std::vector<videoReportField> avcHRDFields(const h264SPSInfo& sps);
// The buffer size of avcHRDFields alone, for containers that write the bit rate their own way.
std::vector<videoReportField> avcBufferSizeFields(const h264SPSInfo& sps);

// Stored_Width and Stored_Height where the coded picture is larger than the shown one, structured
// only. A coded size of 0 is the shown one; with macroblocks (AVC) a size known from the picture
// alone is rounded up to whole macroblocks.
struct videoCodedSize {
  uint64_t width = 0;
  uint64_t height = 0;
  bool macroblocks = false;
};
std::vector<videoReportField> videoStoredSizeFields(uint64_t width, uint64_t height, const videoCodedSize& coded);

}  // namespace pomex::darodirar::analyser
