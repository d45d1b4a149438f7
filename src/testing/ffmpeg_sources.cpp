/*
 * Assembles the ffmpeg arguments as separate strings, so sizes and paths need no shell quoting.
 * Both generated inputs are endless, and -t, placed after them, limits the output.
 */
#include "testing/ffmpeg_sources.h"

namespace pomex::testing {

std::vector<std::string> FFmpegTestSourceArgv(std::string_view size, std::string_view seconds,
                                              const std::vector<std::string>& args, const std::string& out) {
  std::vector<std::string> argv = {"ffmpeg",   "-v",
                                   "error",    "-y",
                                   "-f",       "lavfi",
                                   "-i",       "testsrc=size=" + std::string(size) + ":rate=25",
                                   "-f",       "lavfi",
                                   "-i",       "sine=frequency=440:sample_rate=48000",
                                   "-t",       std::string(seconds),
                                   "-pix_fmt", "yuv420p",
                                   "-ac",      "2"};
  // These follow the defaults, so a repeated output option such as "-ac 1" overrides the earlier
  // one.
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(out);
  return argv;
}

}  // namespace pomex::testing
