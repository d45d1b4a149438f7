/*
 * Reads the bitrates, vendor string and encoder tags from the laced Vorbis headers of a track, and
 * splits a vendor string into library name, version and date. The two entry points are
 * independent: the first returns the vendor string whole, and the caller passes it to the second
 * if it wants the parts. Lengths from the data are checked against the bytes left before they are
 * used. Damage in the comment packet costs only what follows it, since the bitrates are stored
 * first.
 */
#include "darodirar/analyser/container/matroska/vorbis_private.h"

#include <cctype>

#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kVorbisIdentificationMinimum = 30;
constexpr size_t kVorbisCommentMinimum = 10;
constexpr std::string_view kVorbisMagic = "vorbis";

// Sums bytes up to and including the first one below 255: 255, 45 gives 300, and 255, 0 gives 255.
// On success pos stands behind the size; it returns false when the data ends before a closing
// byte.
bool readLacing(std::span<const uint8_t> data, size_t* pos, size_t* size) {
  size_t total = 0;
  while (*pos < data.size()) {
    const uint8_t b = data[(*pos)++];
    total += b;
    if (b < 255) {
      *size = total;
      return true;
    }
  }
  return false;
}

// The caller must make sure that four bytes lie at the offset. The cast through int32_t keeps the
// sign, so FF FF FF FF reads as -1.
int64_t le32s(std::span<const uint8_t> p, size_t at) {
  const uint32_t v = uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
  return static_cast<int32_t>(v);
}
uint32_t le32u(std::span<const uint8_t> p, size_t at) { return static_cast<uint32_t>(le32s(p, at)); }

bool hasMagic(std::span<const uint8_t> p, uint8_t type) {
  if (p.size() < 1 + kVorbisMagic.size() || p[0] != type) return false;
  return std::string_view(reinterpret_cast<const char*>(p.data()) + 1, kVorbisMagic.size()) == kVorbisMagic;
}

// Works byte by byte and keeps the length, so a position found in the lowered text is valid in the
// original too.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first eight-digit run standing as a word.
std::string eightDigitWord(std::string_view s) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = 0; i + 8 <= s.size(); ++i) {
    // Together with the test behind the run, this rejects longer numbers: in a nine-digit run,
    // start 0 fails on the digit after it and start 1 on the digit before it.
    if (i > 0 && word(s[i - 1])) continue;
    bool digits = true;
    for (size_t k = 0; k < 8 && digits; ++k) digits = std::isdigit(static_cast<unsigned char>(s[i + k])) != 0;
    if (!digits) continue;
    if (i + 8 < s.size() && word(s[i + 8])) continue;
    return std::string(s.substr(i, 8));
  }
  return {};
}

// Turns 20020717 into 2002-07-17. An empty run, meaning no date was found, stays empty.
std::string dashed(std::string_view d) {
  if (d.size() != 8) return {};
  return std::string(d.substr(0, 4)) + "-" + std::string(d.substr(4, 2)) + "-" + std::string(d.substr(6, 2));
}

}  // namespace

matroskaVorbisInfo parseMatroskaVorbisPrivate(std::span<const uint8_t> data) {
  matroskaVorbisInfo out;
  // The first byte is the packet count less one, so 2 means three packets. Only the first two
  // sizes are stored; the third packet takes the rest.
  if (data.size() < 3 || data[0] != 2) return out;
  size_t pos = 1;
  size_t size1 = 0;
  size_t size2 = 0;
  if (!readLacing(data, &pos, &size1) || !readLacing(data, &pos, &size2)) return out;
  // The order matters: once pos + size1 is known to fit, the subtraction in the last test cannot
  // wrap.
  if (size1 < kVorbisIdentificationMinimum || pos + size1 > data.size() || data.size() - pos - size1 < size2) {
    return out;
  }
  const auto ident = data.subspan(pos, size1);
  const auto comment = data.subspan(pos + size1, size2);
  if (!hasMagic(ident, 1)) return out;
  // Type and magic take 7 bytes, then version 4, channels 1 and sample rate 4, which puts the
  // first bitrate at 16.
  out.bitrateMaximum = le32s(ident, 16);
  out.bitrateNominal = le32s(ident, 20);
  out.bitrateMinimum = le32s(ident, 24);
  // Set before the comment packet is looked at, so a bad one still leaves usable bitrates.
  out.ok = true;
  if (comment.size() <= kVorbisCommentMinimum || !hasMagic(comment, 3)) return out;
  size_t at = 7;
  if (comment.size() - at < 4) return out;
  const uint64_t vendor_length = le32u(comment, at);
  // 11 is the 7 bytes of type and magic plus the 4 of the length. The 64-bit type keeps the sum
  // from wrapping for lengths near 4294967295.
  if (vendor_length + 11 > comment.size()) return out;
  out.vendor.assign(reinterpret_cast<const char*>(comment.data()) + 11, vendor_length);
  at = 11 + vendor_length;
  if (comment.size() - at < 4) return out;
  const uint32_t count = le32u(comment, at);
  at += 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (comment.size() - at < 4) break;
    const uint64_t n = le32u(comment, at);
    at += 4;
    // An entry that does not fit ends the loop, as the place of the next one is unknown. Entries
    // without a usable value are merely skipped, because the position has already moved past them.
    if (n > comment.size() - at) break;
    const std::string_view text(reinterpret_cast<const char*>(comment.data()) + at, n);
    at += n;
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string value(strings::TrimSpace(text.substr(eq + 1)));
    if (value.empty()) continue;
    const std::string key = strings::ToUpper(strings::TrimSpace(text.substr(0, eq)));
    if ((key == "ENCODER" || key == "ENCODED_BY" || key == "ENCODED-USING" || key == "ENCODED_USING") &&
        out.encoder.empty()) {
      out.encoder = value;
    } else if ((key == "ENCODER_URL" || key == "ENCODED-USING-URL" || key == "ENCODED_USING_URL") &&
               out.encoderURL.empty()) {
      out.encoderURL = value;
    }
  }
  return out;
}

vorbisLibraryParts splitMatroskaVorbisLibrary(std::string_view vendor) {
  vorbisLibraryParts out;
  const std::string run = eightDigitWord(vendor);
  out.date = dashed(run);
  const std::string low = lower(vendor);
  // Tested before libvorbis, so a vendor string that holds both names is reported as aoTuV.
  if (const size_t at = low.find("aotuv"); at != std::string::npos) {
    out.name = "aoTuV";
    size_t p = at + 5;
    size_t blanks = p;
    while (blanks < vendor.size() && std::isspace(static_cast<unsigned char>(vendor[blanks]))) ++blanks;
    if (blanks > p) {
      const size_t end = vendor.find('[', blanks);
      out.version = std::string(vendor.substr(blanks, end == std::string_view::npos ? end : end - blanks));
    }
    // For "aoTuV [20061024]" nothing stands before the bracket, so the version becomes 20061024
    // and the date 2006-10-24.
    if (strings::TrimSpace(out.version).empty()) out.version = run;
    return out;
  }
  if (low.find("libvorbis") != std::string::npos) {
    out.name = "libVorbis";
    if (low.find("xiph.org libvorbis i 20020717") != std::string::npos) {
      out.version = "1.0";
      return out;
    }
    constexpr std::string_view kPrefix = "xiph.org libvorbis i ";
    if (const size_t at = low.find(kPrefix); at != std::string::npos) {
      const size_t d = at + kPrefix.size();
      const std::string_view rest = vendor.substr(d);
      bool digits = rest.size() >= 10;
      for (size_t k = 0; k < 8 && digits; ++k) digits = std::isdigit(static_cast<unsigned char>(rest[k])) != 0;
      // "Xiph.Org libVorbis I 20200704 (Reducing Environment)" gives the version "(Reducing
      // Environment)", brackets included, and replaces the dashed date with "20200704 (Reducing
      // Environment)".
      if (digits && rest[8] == ' ' && rest[9] == '(') {
        const size_t close = rest.find(')', 9);
        if (close != std::string_view::npos) {
          out.version = std::string(rest.substr(9, close - 8));
          out.date = std::string(rest.substr(0, 8)) + " " + out.version;
        }
      }
    }
    return out;
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
