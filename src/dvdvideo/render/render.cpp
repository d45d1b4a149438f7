/*
 * Gets one still picture of a DVD menu by running FFmpeg as a child process and reading a PNG from
 * its standard output. DecodeFrame lets FFmpeg's dvdvideo demuxer open the source at given menu
 * coordinates, while DecodeSectors pipes in sectors the caller already holds. Both go through a
 * Runner, share the output arguments of appendTail and end in decodePNG; ExecRunner is the Runner
 * that starts a real process. Probe tells beforehand whether the FFmpeg at hand knows the menu
 * options that BuildArgs uses.
 */
#include "dvdvideo/render/render.h"

#include <filesystem>
#include <set>

#include "base/format.h"
#include "base/process.h"
#include "base/strings.h"
#include "imaging/image_header.h"

namespace pomex::dvdvideo::render {

const Error ErrMissingCapability = errors::New("FFmpeg lacks required DVD menu capability");
const Error ErrFrameDecode = errors::New("FFmpeg DVD menu frame decode failed");
const Error ErrOutputLimit = errors::New("command output limit exceeded");

namespace {

// send_frame gives one picture per frame instead of one per field, and deint=all also treats
// frames that aren't marked as interlaced.
constexpr const char* kDeinterlaceFilter = "bwdif=mode=send_frame:parity=auto:deint=all";

bool blank(const std::string& s) { return strings::TrimSpace(s).empty(); }

// The PNG on standard output as an image, within the frame limits.
Result<imaging::RGBAImage> decodePNG(const std::string& png) {
  if (png.empty()) return Unexpected(Errorf("%w: empty image", ErrFrameDecode));
  // The size comes from the header alone, so an oversized picture is refused before its pixels are
  // decoded.
  std::optional<imaging::ImageSize> size = imaging::ImageConfig(png);
  // The signature is compared too, so another image format is refused even if its size can be
  // read.
  if (!size || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
    return Unexpected(Errorf("%w: image header", ErrFrameDecode));
  if (size->Width < 1 || size->Width > kMaxFrameDimension || size->Height < 1 || size->Height > kMaxFrameDimension) {
    return Unexpected(Errorf("%w: image dimensions", ErrFrameDecode));
  }
  Result<imaging::RGBAImage> img = imaging::DecodePNG(std::string_view(png).substr(0, kFrameStdoutLimit));
  if (!img) return Unexpected(Errorf("%w: image decode", ErrFrameDecode));
  return img;
}

// These options belong to the output, and FFmpeg applies options to the next file named, so
// callers append them after the input.
void appendTail(std::vector<std::string>& args, bool deinterlace) {
  for (const char* a : {"-map", "0:v:0", "-an", "-sn", "-dn"}) args.emplace_back(a);
  if (deinterlace) {
    args.emplace_back("-vf");
    args.emplace_back(kDeinterlaceFilter);
  }
  // One frame is enough for a still; pipe:1 is standard output and, as the output name, has to
  // close the list.
  for (const char* a : {"-frames:v", "1", "-c:v", "png", "-f", "image2pipe", "pipe:1"}) args.emplace_back(a);
}

}  // namespace

const std::vector<std::string>& RequiredOptions() {
  static const std::vector<std::string> options = {"-menu", "-menu_lu", "-menu_vts", "-pgc", "-pg"};
  return options;
}

// The output is returned along with the error, so a caller can still look at what FFmpeg wrote
// before it failed.
std::pair<Output, Error> ExecRunner::Run(const Context& ctx, const std::string& executable,
                                         const std::vector<std::string>& args, int64_t stdoutLimit,
                                         const std::string* stdinData) {
  // Checked before the cast to size_t below, which would turn a negative limit into a huge one.
  if (stdoutLimit <= 0) return {Output{}, errors::New(Sprintf("invalid stdout limit %d", stdoutLimit))};
  Result<std::string> path = LookPath(executable);
  if (!path) return {Output{}, Errorf("resolve FFmpeg executable: %w", path.error())};
  ProcessOptions opts;
  opts.argv.push_back(*path);
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.stdout_limit = size_t(stdoutLimit);
  opts.stderr_limit = kStderrLimit;
  if (stdinData != nullptr) opts.stdin_data = *stdinData;
  Result<ProcessResult> res = RunProcess(ctx, opts);
  Output out;
  if (!res) {
    // A killed process still hands over what it had written. If that was cut short, the output
    // limit is reported rather than the kill.
    if (const auto* killed = errors::As<ProcessKilledError>(res.error())) {
      out.Stdout = killed->result().stdout_text;
      out.Stderr = killed->result().stderr_text;
      if (killed->result().stdout_truncated || killed->result().stderr_truncated) return {out, ErrOutputLimit};
    }
    return {out, Errorf("run FFmpeg: %w", res.error())};
  }
  out.Stdout = std::move(res->stdout_text);
  out.Stderr = std::move(res->stderr_text);
  // Tested before the exit code, so a process that fails after its output was cut reports the
  // limit.
  if (res->stdout_truncated || res->stderr_truncated) return {out, ErrOutputLimit};
  if (res->exit_code != 0) return {out, Errorf("run FFmpeg: %w", errors::New(res->StatusText()))};
  return {out, Error()};
}

// Trimming first drops leading blank lines, so "\n\nabc\r\ndef" gives "abc". The result is cut to
// kMaxVersionBytes and is empty for blank text.
std::string firstLine(std::string_view text) {
  std::string t(strings::TrimSpace(text));
  size_t nl = t.find('\n');
  if (nl != std::string::npos) t.resize(nl);
  if (!t.empty() && t.back() == '\r') t.pop_back();
  t = std::string(strings::TrimSpace(t));
  if (t.size() > kMaxVersionBytes) t.resize(kMaxVersionBytes);
  return t;
}

std::string formatDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  // Whole seconds and the remainder are converted apart: 1500000000 ns gives 1 + 0.5 and prints as
  // "1.500000". Six decimals mean that anything finer than a microsecond is rounded.
  double secs = double(ns / 1000000000) + double(ns % 1000000000) / 1e9;
  return Sprintf("%.6f", secs);
}

// Checks the options first, then the demuxer name, then the version; the first failure ends the
// probe with ErrMissingCapability.
Result<Capability> Probe(const Context& ctx, Runner* runner, const std::string& executable) {
  if (runner == nullptr || blank(executable)) {
    return Unexpected(Errorf("%w: FFmpeg runner unavailable", ErrMissingCapability));
  }
  auto [help, herr] = runner->Run(ctx, executable, {"-hide_banner", "-h", "demuxer=dvdvideo"}, kProbeStdoutLimit);
  if (herr) return Unexpected(Errorf("%w: demuxer probe", ErrMissingCapability));
  // Both streams are searched, so it doesn't matter which one the help text was written to.
  std::string text = help.Stdout + help.Stderr;
  std::set<std::string> names;
  // Whole words are compared, because a plain search for "-pg" would also succeed on "-pgc".
  for (const std::string& tok : strings::Fields(text)) {
    if (tok.empty() || tok[0] != '-') continue;
    std::string name = tok;
    while (!name.empty() && (name.back() == ',' || name.back() == ':')) name.pop_back();
    // Trailing commas and colons are gone by now, so "-pg," counts as "-pg".
    names.insert(name);
  }
  Capability cap;
  std::vector<std::string> missing;
  // Each option goes to one of the two lists in the order of RequiredOptions, so the error names
  // all missing options at once.
  for (const std::string& o : RequiredOptions()) (names.count(o) ? cap.Options : missing).push_back(o);
  if (!missing.empty()) {
    return Unexpected(Errorf("%w: missing %s", ErrMissingCapability, strings::Join(missing, ", ")));
  }
  if (strings::ToLower(text).find("dvdvideo") == std::string::npos) {
    return Unexpected(Errorf("%w: dvdvideo demuxer", ErrMissingCapability));
  }
  POMEX_ASSIGN_OR_RETURN(cap.Version, ProbeVersion(ctx, runner, executable));
  // Set only after every check has passed, the version run included.
  cap.Available = true;
  return cap;
}

Result<std::string> ProbeVersion(const Context& ctx, Runner* runner, const std::string& executable) {
  if (runner == nullptr || blank(executable)) {
    return Unexpected(Errorf("%w: FFmpeg runner unavailable", ErrMissingCapability));
  }
  auto [ver, verr] = runner->Run(ctx, executable, {"-hide_banner", "-version"}, kProbeStdoutLimit);
  if (verr) return Unexpected(Errorf("%w: version probe", ErrMissingCapability));
  std::string version = firstLine(ver.Stdout);
  // Standard error is the fallback. If both streams are blank, the version is an empty string and
  // not an error.
  if (version.empty()) version = firstLine(ver.Stderr);
  return version;
}

Result<std::vector<std::string>> BuildArgs(const std::string& source, int64_t vts, int64_t languageUnit, int64_t pgc,
                                           int64_t program, std::chrono::nanoseconds seek, bool deinterlace) {
  if (blank(source)) return Unexpected(Errorf("%w: empty source", ErrFrameDecode));
  // vts may be 0, while the other coordinates start at 1. Values out of range are refused here,
  // before a process is started.
  if (vts < 0 || vts > 99 || languageUnit < 1 || languageUnit > 99 || pgc < 1 || pgc > 999 || program < 1 ||
      program > 255 || seek.count() < 0) {
    return Unexpected(Errorf("%w: invalid menu coordinate", ErrFrameDecode));
  }
  std::error_code ec;
  // This only joins the name to the working directory and doesn't check that the source exists.
  std::filesystem::path abs = std::filesystem::absolute(source, ec);
  if (ec) return Unexpected(Errorf("%w: invalid source path", ErrFrameDecode));
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-f", "dvdvideo", "-menu", "1"};
  // The coordinates are options of the demuxer, so they have to stand before -i.
  for (auto [name, v] : {std::pair{"-menu_vts", vts}, {"-menu_lu", languageUnit}, {"-pgc", pgc}, {"-pg", program}}) {
    args.emplace_back(name);
    args.push_back(Sprintf("%d", v));
  }
  // Placed before -i, -ss seeks in the input: 1.5 seconds becomes "-ss 1.500000". A seek of zero
  // leaves the option out.
  if (seek.count() > 0) {
    args.emplace_back("-ss");
    args.push_back(formatDuration(seek));
  }
  args.emplace_back("-i");
  args.push_back(abs.string());
  appendTail(args, deinterlace);
  return args;
}

Result<imaging::RGBAImage> DecodeFrame(const Context& ctx, Runner* runner, const std::string& executable,
                                       const std::string& source, int64_t vts, int64_t languageUnit, int64_t pgc,
                                       int64_t program, std::chrono::nanoseconds seek, bool deinterlace) {
  if (runner == nullptr || blank(executable))
    return Unexpected(Errorf("%w: FFmpeg runner unavailable", ErrFrameDecode));
  POMEX_ASSIGN_OR_RETURN(std::vector<std::string> args,
                         BuildArgs(source, vts, languageUnit, pgc, program, seek, deinterlace));
  auto [out, err] = runner->Run(ctx, executable, args, int64_t(kFrameStdoutLimit));
  // The runner's error and FFmpeg's messages are dropped here; the caller learns only that the
  // process step failed.
  if (err) return Unexpected(Errorf("%w: process", ErrFrameDecode));
  return decodePNG(out.Stdout);
}

// Standard input has no file name to judge the format by, so the MPEG program stream demuxer is
// named outright.
std::vector<std::string> BuildSectorArgs(bool deinterlace) {
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-f", "mpeg", "-i", "pipe:0"};
  appendTail(args, deinterlace);
  return args;
}

Result<imaging::RGBAImage> DecodeSectors(const Context& ctx, Runner* runner, const std::string& executable,
                                         const std::string& sectors, bool deinterlace) {
  if (runner == nullptr || blank(executable))
    return Unexpected(Errorf("%w: FFmpeg runner unavailable", ErrFrameDecode));
  if (sectors.empty()) return Unexpected(Errorf("%w: empty menu cell", ErrFrameDecode));
  // The sectors are passed by address, and this non-null pointer is what makes ExecRunner fill the
  // child's standard input.
  auto [out, err] = runner->Run(ctx, executable, BuildSectorArgs(deinterlace), int64_t(kFrameStdoutLimit), &sectors);
  if (err) return Unexpected(Errorf("%w: process", ErrFrameDecode));
  return decodePNG(out.Stdout);
}

}  // namespace pomex::dvdvideo::render
