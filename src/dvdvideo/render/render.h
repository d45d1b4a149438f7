// The DVD menu engine's only contact with FFmpeg: a bounded process runner, the probe for the
// dvdvideo demuxer, and one PNG frame of a menu program, either through that demuxer or, where
// the FFmpeg build lacks it, from the menu cell's own sectors fed to FFmpeg's MPEG-PS reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "imaging/png.h"

namespace pomex::dvdvideo::render {

extern const Error ErrMissingCapability;  // "FFmpeg lacks required DVD menu capability"
extern const Error ErrFrameDecode;        // "FFmpeg DVD menu frame decode failed"
extern const Error ErrOutputLimit;        // "command output limit exceeded"

inline constexpr size_t kStderrLimit = 65536;
inline constexpr size_t kProbeStdoutLimit = 65536;
inline constexpr size_t kFrameStdoutLimit = 67108864;
inline constexpr int64_t kMaxFrameDimension = 4096;
inline constexpr size_t kMaxVersionBytes = 256;

// The demuxer options the dvdvideo path needs, in the order they are reported.
const std::vector<std::string>& RequiredOptions();

struct Output {
  std::string Stdout;
  std::string Stderr;
};

class Runner {
 public:
  virtual ~Runner() = default;
  // stdinData, when given, is the child's standard input; otherwise it reads nothing.
  virtual std::pair<Output, Error> Run(const Context& ctx, const std::string& executable,
                                       const std::vector<std::string>& args, int64_t stdoutLimit,
                                       const std::string* stdinData = nullptr) = 0;
};

class ExecRunner final : public Runner {
 public:
  std::pair<Output, Error> Run(const Context& ctx, const std::string& executable, const std::vector<std::string>& args,
                               int64_t stdoutLimit, const std::string* stdinData = nullptr) override;
};

struct Capability {
  bool Available = false;
  std::string Version;
  std::vector<std::string> Options;
  bool operator==(const Capability&) const = default;
};

Result<Capability> Probe(const Context& ctx, Runner* runner, const std::string& executable);
// The first line of "ffmpeg -version" ("ffmpeg version 5.1.6 …"), also for an FFmpeg that lacks
// the DVD menu options.
Result<std::string> ProbeVersion(const Context& ctx, Runner* runner, const std::string& executable);
// The dvdvideo demuxer's arguments for one menu program. The source is made absolute, so that
// a name such as "proto:x" can never be read as a protocol.
Result<std::vector<std::string>> BuildArgs(const std::string& source, int64_t vts, int64_t languageUnit, int64_t pgc,
                                           int64_t program, std::chrono::nanoseconds seek, bool deinterlace);
Result<imaging::RGBAImage> DecodeFrame(const Context& ctx, Runner* runner, const std::string& executable,
                                       const std::string& source, int64_t vts, int64_t languageUnit, int64_t pgc,
                                       int64_t program, std::chrono::nanoseconds seek, bool deinterlace);

// The arguments of the sector path: an MPEG program stream on standard input, first frame out.
std::vector<std::string> BuildSectorArgs(bool deinterlace);
// One frame of a menu cell from its sectors (whole 2,048-byte packs, NAV packs included).
Result<imaging::RGBAImage> DecodeSectors(const Context& ctx, Runner* runner, const std::string& executable,
                                         const std::string& sectors, bool deinterlace);

std::string firstLine(std::string_view text);
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace pomex::dvdvideo::render
