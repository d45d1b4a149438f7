// Disc images made by genisoimage from a folder, as common authoring tools make them: ISO 9660
// alone, ISO 9660 with a UDF 1.02 bridge, or a DVD-Video image (the bridge, with the VIDEO_TS
// files laid out as players expect).
#pragma once

#include <filesystem>

namespace pomex::testing {

enum class ISOImageKind { kPlain, kUDFBridge, kDVDVideo };

// Records the folder root as the image out; fails the test on any tool error.
void BuildISOImage(const std::filesystem::path& root, const std::filesystem::path& out, ISOImageKind kind);

}  // namespace pomex::testing
