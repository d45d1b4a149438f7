// The ffmpeg command lines that container fixtures are made with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomex::testing {

// ffmpeg over its own test picture (25 fps, size as "WxH") and a 440 Hz 48 kHz stereo tone for
// `seconds`: args (muxer, codecs) follow, the output path comes last.
std::vector<std::string> FFmpegTestSourceArgv(std::string_view size, std::string_view seconds,
                                              const std::vector<std::string>& args, const std::string& out);

}  // namespace pomex::testing
