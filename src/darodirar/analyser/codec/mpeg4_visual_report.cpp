/*
 * Turns the parsed record into report rows of key, value, label and display text. Empty strings
 * and unset optionals in the record produce no format row. The options alter only the B-VOP and
 * GMC entries, so the other rows read the same for each caller.
 */
#include "darodirar/analyser/codec/mpeg4_visual_report.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "darodirar/analyser/codec/mpeg_video_report.h"
#include "darodirar/analyser/report/json_values.h"

namespace pomex::darodirar::analyser {

std::vector<videoReportField> mpeg4VisualFormatFields(const mpeg4VisualInfo& info, const mpeg4VisualFieldOptions& o) {
  std::vector<videoReportField> out;
  if (!info.Profile.empty()) {
    const textPair pl = splitProfileLevel(info.Profile);
    out.push_back({"Format_Profile", pl.First, "Format profile", info.Profile});
    // The level gets no label or text, since the profile row already displays the full "Simple@L1"
    // form.
    if (!pl.Second.empty()) out.push_back({"Format_Level", pl.Second, "", ""});
  }
  if (info.BVOP) {
    std::string v = "No";
    if (*info.BVOP) {
      using bvop = mpeg4VisualFieldOptions::bvopValue;
      // The floor of 1 keeps a record that has BVOP set but a zero count from stating 0 B-VOPs.
      v = o.bvop == bvop::runLength ? std::to_string(std::max(info.BVOPCount, 1)) : o.bvop == bvop::one ? "1" : "Yes";
    }
    out.push_back({"Format_Settings_BVOP", v, "Format settings, BVOP", v});
  }
  if (info.QPel) {
    const std::string v = *info.QPel ? "Yes" : "No";
    out.push_back({"Format_Settings_QPel", v, "Format settings, QPel", v});
  }
  if (!info.GMC.empty()) {
    static constexpr std::string_view kWarp = " warppoints";
    std::string v = info.GMC;
    if (o.gmcCount) {
      v = info.GMC.size() >= 2 && info.GMC.starts_with("No") ? "0" : extractLeadingNumber(info.GMC);
    } else if (v.size() > 10 && v.ends_with(kWarp)) {
      v.resize(v.size() - kWarp.size());
    }
    out.push_back({"Format_Settings_GMC", v, "Format settings, GMC", info.GMC});
  }
  if (!info.Matrix.empty())
    out.push_back({"Format_Settings_Matrix", info.Matrix, "Format settings, Matrix", info.Matrix});
  return out;
}

std::vector<videoReportField> mpeg4VisualPictureFields(const mpeg4VisualInfo& info) {
  return videoPictureFields({info.ColorSpace, info.ChromaSubsampling, info.BitDepth, info.ScanType, info.ScanOrder},
                            {});
}

}  // namespace pomex::darodirar::analyser
