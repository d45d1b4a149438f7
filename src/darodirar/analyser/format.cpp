/*
 * Names a container by file extension first and by leading bytes second. DetectFormat turns an
 * empty head away, then asks the extension table, and looks at the signatures only if the table
 * has no answer. The signatures are tried in a fixed order and the first match wins. Reads past
 * the end of the head count as a mismatch.
 */
#include "darodirar/analyser/format.h"

#include "base/strings.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kTSPacket = 188;
constexpr size_t kBDAVPacket = 192;
constexpr uint8_t kTSSync = 0x47;

bool bytesAt(const bytes::ByteReader& head, size_t offset, std::string_view want) {
  auto got = head.Slice(offset, want.size());
  if (!got) return false;
  const auto data = got->Data();
  return std::string_view(reinterpret_cast<const char*>(data.data()), data.size()) == want;
}

// Sync bytes at the starts of three packets of one size.
bool syncAt(const bytes::ByteReader& head, size_t first, size_t packet) {
  for (size_t i = 0; i < 3; ++i) {
    auto b = head.Slice(first + i * packet, 1);
    if (!b || b->Data()[0] != kTSSync) return false;
  }
  return true;
}

// Lists only the extensions that outrank the content. An empty result means that the bytes decide.
std::string_view formatFromExtension(std::string_view path) {
  const std::string ext = strings::ToLower(fileExtension(path));
  if (ext == ".ifo" || ext == ".bup") return kFormatDVDVideo;
  if (ext == ".vob") return kFormatMPEGPS;
  if (ext == ".m2ts" || ext == ".mts" || ext == ".m2t") return kFormatBDAV;
  return {};
}

std::string_view formatFromSignature(const bytes::ByteReader& h) {
  using namespace std::string_view_literals;
  const size_t n = h.Size();
  if (n >= 4 && bytesAt(h, 0, "\x1A\x45\xDF\xA3"sv)) return kFormatMatroska;
  if (n >= 12 && bytesAt(h, 4, "ftyp")) return bytesAt(h, 8, "qt  ") ? kFormatQuickTime : kFormatMPEG4;
  if (n >= 12 && bytesAt(h, 0, "RIFF") && bytesAt(h, 8, "AVI ")) return kFormatAVI;
  if (n >= 12 && bytesAt(h, 0, "RIFF") && bytesAt(h, 8, "WAVE")) return kFormatWave;
  if (n >= 12 && bytesAt(h, 0, "FORM") && bytesAt(h, 8, "AIFF")) return kFormatAIFF;
  if (n >= 4 && bytesAt(h, 0, "fLaC")) return kFormatFLAC;
  if (n >= 4 && bytesAt(h, 0, "OggS")) return kFormatOgg;
  if (n >= 3 && bytesAt(h, 0, "ID3")) return kFormatMPEGAudio;
  // A frame sync is eleven set bits, hence FF followed by at least E0: FF F3 matches, FF D0 does
  // not.
  if (n >= 2 && h.Data()[0] == 0xFF && h.Data()[1] >= 0xE0) return kFormatMPEGAudio;
  // The third packet starts at 376, so 377 bytes are the least that can show three sync bytes.
  if (n >= 2 * kTSPacket + 1 && syncAt(h, 0, kTSPacket)) return kFormatMPEGTS;
  // Each packet has four bytes before its sync byte, which puts the syncs at 4, 196 and 388 and
  // needs 389 bytes.
  if (n >= 2 * kBDAVPacket + 5 && syncAt(h, 4, kBDAVPacket)) return kFormatBDAV;
  // The sv suffix keeps the zero bytes; a plain literal would end at the first one.
  if (n >= 4 && bytesAt(h, 0, "\x00\x00\x01\xB3"sv)) return kFormatMPEGVideo;
  if (n >= 4 && bytesAt(h, 0, "\x00\x00\x01\xBA"sv)) return kFormatMPEGPS;
  return kFormatUnknown;
}

}  // namespace

// Searches from the end and stops at a separator, so a dot in a folder name is not taken for an
// extension.
std::string_view fileExtension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return path.substr(i - 1);
    if (c == '/' || c == '\\') break;
  }
  return {};
}

std::string_view DetectFormat(std::span<const uint8_t> head, std::string_view path) {
  if (head.empty()) return kFormatUnknown;
  if (std::string_view by_name = formatFromExtension(path); !by_name.empty()) return by_name;
  return formatFromSignature(bytes::ByteReader(head));
}

}  // namespace pomex::darodirar::analyser
