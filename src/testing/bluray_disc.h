// A small Blu-ray folder made with ffmpeg and the byte-level navigation writers: one 24-second
// clip (AVC, AC-3 5.1 English, AC-3 stereo French), the feature playlist 00000 over all of it
// and the 4-second playlist 00001 over its start.
#pragma once

#include <filesystem>

namespace pomex::testing {

// Writes root/BDMV/...; root is made when missing.
void WriteTestBlurayFolder(const std::filesystem::path& root);

}  // namespace pomex::testing
