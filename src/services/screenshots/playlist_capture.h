// The capture's rule for a Blu-ray playlist, for the steps that choose what the capture reads:
// frames are read from the clips the playlist plays, so a playlist playing a clip that is an empty
// file, or that the disc does not have, can give no screenshot.
#pragma once

#include <optional>
#include <string>

#include "base/context.h"

namespace pomex::services::screenshots {

// Why no screenshot can be captured from the playlist (a file name such as "00000.mpls") of the
// disc source (a folder, its BDMV folder or a disc image), in words that name the playlist and the
// clip: "00000.mpls plays 00004.m2ts, which is an empty file, so no screenshot can be captured
// from it; choose another playlist". nullopt when every clip it plays holds bytes, and for a
// playlist that does not read (the playlist listing says why).
std::optional<std::string> PlaylistCaptureRefusal(const Context& ctx, const std::string& source,
                                                  const std::string& playlist);

}  // namespace pomex::services::screenshots
