// The one reader of a playlist's stored Blu-ray summary in a release working folder, for every
// step that needs the disc's streams (the release name, the screenshot plan).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "discparse/bdinfo.h"

namespace pomex::paths {

// A summary file or report bigger than this is no summary.
inline constexpr size_t kMaxBDMVSummaryBytes = 16u * 1024 * 1024;

// BD_SUMMARY_<playlist>.txt in dir, with the files table of BD_SUMMARY_FULL_<playlist>.txt beside it
// when that file is there. Null without a playlist or with a blank quick summary; a missing or
// unreadable summary file is the read error.
Result<std::shared_ptr<discparse::BDInfo>> ReadBDMVSummary(std::string_view dir, std::string_view playlist,
                                                           std::string_view sourcePath);

}  // namespace pomex::paths
