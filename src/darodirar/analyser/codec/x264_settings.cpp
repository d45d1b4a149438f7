/*
 * Finds the text x264 leaves in a stream and reads numbers out of its options. The two NAL finders
 * split their buffer into units, walkX264SEI picks the user-data payloads, and findX264Info turns
 * each payload's text into a library and a settings string. They differ in which hit they keep:
 * the Annex B finder stops at the first, the length-prefixed one goes on to the last. The option
 * readers work on a settings text alone and share x264OptionRun.
 */
#include "darodirar/analyser/codec/x264_settings.h"

#include <string>

#include "base/strings.h"
#include "darodirar/analyser/codec/bit_reader.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/sei_messages.h"
#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kX264UUIDBytes = 16;

bool isEmptyX264Info(const x264Info& info) { return info.library.empty() && info.settings.empty(); }

// The run of characters after the first "name=" that keep(c) accepts.
std::string_view x264OptionRun(std::string_view settings, std::string_view name, bool allow_point) {
  const size_t at = settings.find(std::string(name) + "=");
  if (at == std::string_view::npos) return {};
  const size_t start = at + name.size() + 1;
  size_t end = start;
  // Stops at the first character that is not part of a number, so "deblock=1:0:0" yields "1" and
  // "keyint=infinite" an empty run, which the readers treat as not found.
  while (end < settings.size() &&
         ((settings[end] >= '0' && settings[end] <= '9') || (allow_point && settings[end] == '.'))) {
    ++end;
  }
  return settings.substr(start, end - start);
}

// Calls found(info) for each type-5 SEI payload of one NAL unit (header first) that is longer
// than its UUID; found returns false to stop.
template <class Found>
bool walkX264SEI(std::span<const uint8_t> nal, Found&& found) {
  constexpr uint8_t kSEI = 6;
  constexpr uint64_t kUserDataUnregistered = 5;
  // The low five bits of the first byte are the NAL unit type. Returning true for other units
  // keeps the caller's scan going.
  if (nal.empty() || (nal[0] & 0x1F) != kSEI) return true;
  // Emulation-prevention bytes must go first, or they would shift SEI sizes and split the text.
  // The payload spans point into rbsp, so it has to outlive the walk.
  const std::vector<uint8_t> rbsp = nalToRBSP(nal);
  return forEachSEIMessage(std::span<const uint8_t>(rbsp), [&](uint64_t type, std::span<const uint8_t> payload) {
    if (type != kUserDataUnregistered || payload.size() <= kX264UUIDBytes) return true;
    return found(findX264Info(payload.subspan(kX264UUIDBytes)));
  });
}

}  // namespace

x264Info findX264Info(std::span<const uint8_t> data) {
  constexpr std::string_view kMarker = "x264 - core";
  constexpr std::string_view kPrefix = "x264 - ";
  constexpr std::string_view kOptions = "options:";
  const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  const size_t at = all.find(kMarker);
  if (at == std::string_view::npos) return {};
  std::string_view text = all.substr(at);
  // The text ends at its first zero byte. Cutting here, before the options search, keeps later
  // bytes of the buffer out of the settings.
  if (const size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
  x264Info info;
  // Skipping "x264 - " first makes the cut fall at the separator after the version: "core 164
  // r3095 baee400 - H.264..." gives "core 164 r3095 baee400".
  const strings::CutResult build = strings::Cut(text.substr(kPrefix.size()), " - ");
  info.library = "x264 " + std::string(strings::TrimSpace(build.before));
  if (const strings::CutResult opts = strings::Cut(text, kOptions); opts.found) {
    const std::string_view rest = strings::TrimSpace(opts.after);
    if (!rest.empty()) info.settings = strings::Join(strings::Fields(rest), " / ");
  }
  return info;
}

x264Info findX264InfoAnnexB(std::span<const uint8_t> data) {
  x264Info out;
  scanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    return walkX264SEI(nal, [&](x264Info info) {
      out = std::move(info);
      // A payload without the marker gives an empty library, so the scan goes on to the next one.
      return out.library.empty();
    });
  });
  if (out.library.empty()) return {};
  return out;
}

x264Info findLastX264InfoLengthPrefixed(std::span<const uint8_t> data, int64_t length_size) {
  constexpr int64_t kMaxLengthSize = 4;
  if (length_size < 1 || length_size > kMaxLengthSize) return {};
  const size_t width = static_cast<size_t>(length_size);
  x264Info out;
  size_t off = 0;
  while (data.size() - off >= width) {
    uint64_t len = 0;
    // The length is big-endian: bytes 00 00 01 2C give 300.
    for (size_t i = 0; i < width; ++i) len = len << 8 | data[off + i];
    off += width;
    // A zero length or one past the buffer ends the walk, and what was found before it is still
    // returned. This also keeps off within data, which the subtraction in the loop condition
    // relies on.
    if (len < 1 || len > data.size() - off) break;
    walkX264SEI(data.subspan(off, static_cast<size_t>(len)), [&](x264Info info) {
      if (!isEmptyX264Info(info)) out = std::move(info);
      return true;
    });
    off += static_cast<size_t>(len);
  }
  return out;
}

x264BitrateResult findX264Bitrate(std::string_view settings) {
  // x264 writes the rate in kilobits per second.
  constexpr double kBitsPerKilobit = 1000;
  const std::optional<double> kbps = findX264ParamKbps(settings, "bitrate");
  if (!kbps) return {};
  return {true, *kbps * kBitsPerKilobit};
}

std::optional<double> findX264ParamKbps(std::string_view settings, std::string_view name) {
  const std::string_view run = x264OptionRun(settings, name, true);
  if (run.empty()) return std::nullopt;
  const std::optional<double> value = parseDecimalFloat(run);
  // Written as a negated comparison so that a NaN would be refused too.
  if (!value || !(*value > 0)) return std::nullopt;
  return value;
}

// Unlike findX264Bitrate, these two stay in kilobits per second.
std::optional<double> findX264VbvMaxrate(std::string_view settings) { return findX264ParamKbps(settings, "vbv_maxrate"); }
std::optional<double> findX264VbvBufsize(std::string_view settings) { return findX264ParamKbps(settings, "vbv_bufsize"); }

std::optional<int64_t> findX264ParamInt(std::string_view settings, std::string_view name) {
  const std::string_view run = x264OptionRun(settings, name, false);
  if (run.empty()) return std::nullopt;
  const std::optional<int64_t> value = parseDecimalInt(run);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

std::optional<int64_t> findX264Keyint(std::string_view settings) {
  const std::optional<int64_t> v = findX264ParamInt(settings, "keyint");
  // Stricter than findX264ParamInt, which accepts 0.
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

}  // namespace pomex::darodirar::analyser
