// Content-type sniffing by the WHATWG MIME Sniffing rules for the first 512 bytes, with the
// ICO and CUR check the sniffing table misses when an icon's reserved bytes are not zero.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/trackericon/trackericon.h"

namespace pomex::services::trackericon {

namespace {
constexpr size_t kSniffLen = 512;
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kTextPlainUTF8 = "text/plain; charset=utf-8";
constexpr std::string_view kTextHTMLUTF8 = "text/html; charset=utf-8";
// ICO header: reserved, type, count; then one 16-byte directory entry per image.
constexpr size_t kICOHeaderLen = 6;
constexpr size_t kICOEntryLen = 16;

bool isWS(uint8_t b) { return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' '; }

bool isTT(uint8_t b) { return b == ' ' || b == '>'; }

// The result is a view into the same bytes; when everything is white space it is empty.
std::string_view skipWS(std::string_view d) {
  size_t i = 0;
  while (i < d.size() && isWS(static_cast<uint8_t>(d[i]))) ++i;
  return d.substr(i);
}

// substr stops at the end of the data, so input shorter than the signature compares unequal
// instead of being read past its end.
bool exact(std::string_view d, std::string_view sig) { return d.substr(0, sig.size()) == sig; }

// Matches when each data byte ANDed with its mask byte equals the pattern byte. The mask must be
// at least as long as the pattern, and the pattern must be zero wherever the mask is, or no input
// could match.
bool masked(std::string_view d, std::string_view mask, std::string_view pat, bool ws) {
  if (ws) d = skipWS(d);
  if (d.size() < pat.size()) return false;
  for (size_t i = 0; i < pat.size(); ++i) {
    if ((static_cast<uint8_t>(d[i]) & static_cast<uint8_t>(mask[i])) != static_cast<uint8_t>(pat[i])) return false;
  }
  return true;
}

// An HTML tag opener: case-insensitive, after white space, ended by a blank or ">".
bool html(std::string_view d, std::string_view tag) {
  d = skipWS(d);
  // The one extra byte is the blank or ">" read at the end, so a bare "<html" of five bytes is
  // refused here.
  if (d.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(d[i]);
    uint8_t t = static_cast<uint8_t>(tag[i]);
    // Clearing bit 0x20 turns "h" (0x68) into "H" (0x48). It is done only where the tag has a
    // letter, so "<", "!", "-" and digits have to match exactly.
    if (t >= 'A' && t <= 'Z') b &= 0xDF;
    if (b != t) return false;
  }
  return isTT(static_cast<uint8_t>(d[tag.size()]));
}

bool mp4(std::string_view d) {
  if (d.size() < 12) return false;
  uint32_t boxSize = (static_cast<uint32_t>(static_cast<uint8_t>(d[0])) << 24) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(d[1])) << 16) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(d[2])) << 8) |
                     static_cast<uint32_t>(static_cast<uint8_t>(d[3]));
  // The whole box has to lie within the bytes given, which keeps the reads in the loop in range. A
  // size of 0 passes this line but leaves the loop nothing to visit, so the answer is still false.
  if (d.size() < boxSize || boxSize % 4 != 0) return false;
  if (d.substr(4, 4) != "ftyp") return false;
  // Brands are four bytes apart: a 24-byte box has them looked up at offsets 8, 16 and 20.
  for (size_t st = 8; st < boxSize; st += 4) {
    if (st == 12) continue;  // the minor version
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

// Tab, line feed, form feed, carriage return and escape (0x1B) may appear in text; other bytes
// below 0x20 mark the data as binary. Bytes from 0x80 up pass, and so does empty input.
bool binaryFree(std::string_view d) {
  for (char c : d) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) return false;
  }
  return true;
}

using namespace std::string_view_literals;

// The first match wins, so the order of the checks is part of the result. The text test comes last
// because it accepts whatever has no binary control bytes, empty input included.
std::string sniff(std::string_view d) {
  if (d.size() > kSniffLen) d = d.substr(0, kSniffLen);
  // Short tags can stand before longer ones with the same start: "<body>" does not match "<B",
  // because the "o" after it is no tag end.
  static constexpr std::array kHTMLTags = {"<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv,  "<SCRIPT"sv, "<IFRAME"sv,
                                           "<H1"sv,            "<DIV"sv,  "<FONT"sv,  "<TABLE"sv,  "<A"sv,
                                           "<STYLE"sv,         "<TITLE"sv, "<B"sv,    "<BODY"sv,   "<BR"sv,
                                           "<P"sv,             "<!--"sv};
  for (std::string_view tag : kHTMLTags) {
    if (html(d, tag)) return std::string(kTextHTMLUTF8);
  }
  if (masked(d, "\xFF\xFF\xFF\xFF\xFF"sv, "<?xml"sv, true)) return "text/xml; charset=utf-8";
  if (exact(d, "%PDF-")) return "application/pdf";
  if (exact(d, "%!PS-Adobe-")) return "application/postscript";
  if (masked(d, "\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, false)) return "text/plain; charset=utf-16be";
  if (masked(d, "\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, false)) return "text/plain; charset=utf-16le";
  if (masked(d, "\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, false)) return std::string(kTextPlainUTF8);

  // The sv suffix keeps the length of a literal that contains zero bytes. Without it this one
  // would end at its first byte, and an empty signature matches every input.
  if (exact(d, "\x00\x00\x01\x00"sv) || exact(d, "\x00\x00\x02\x00"sv)) return "image/x-icon";
  if (exact(d, "BM")) return "image/bmp";
  if (exact(d, "GIF87a") || exact(d, "GIF89a")) return "image/gif";
  if (masked(d, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WEBPVP"sv, false)) {
    return "image/webp";
  }
  if (exact(d, "\x89PNG\x0D\x0A\x1A\x0A"sv)) return "image/png";
  if (exact(d, "\xFF\xD8\xFF"sv)) return "image/jpeg";

  // The literal is split before "AIFF" because a hex escape takes in all hex digits that follow,
  // and "A" is one. The zero mask bytes skip the chunk size, which differs from file to file.
  if (masked(d, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "FORM\x00\x00\x00\x00" "AIFF"sv, false)) {
    return "audio/aiff";
  }
  if (exact(d, "ID3")) return "audio/mpeg";
  if (exact(d, "OggS\x00"sv)) return "application/ogg";
  if (exact(d, "MThd\x00\x00\x00\x06"sv)) return "audio/midi";
  if (masked(d, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00" "AVI "sv, false)) {
    return "video/avi";
  }
  if (masked(d, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv, false)) {
    return "audio/wave";
  }
  if (mp4(d)) return "video/mp4";
  if (exact(d, "\x1A\x45\xDF\xA3"sv)) return "video/webm";

  // The 34 zero mask bytes accept anything, so only the "LP" at offsets 34 and 35 is compared, and
  // at least 36 bytes are needed.
  static const std::string kEOTMask = std::string(34, '\0') + "\xFF\xFF";
  static const std::string kEOTPat = std::string(34, '\0') + "LP";
  if (masked(d, kEOTMask, kEOTPat, false)) return "application/vnd.ms-fontobject";
  if (exact(d, "\x00\x01\x00\x00"sv)) return "font/ttf";
  if (exact(d, "OTTO")) return "font/otf";
  if (exact(d, "ttcf")) return "font/collection";
  if (exact(d, "wOFF")) return "font/woff";
  if (exact(d, "wOF2")) return "font/woff2";

  if (exact(d, "\x1F\x8B\x08"sv)) return "application/x-gzip";
  if (exact(d, "PK\x03\x04"sv)) return "application/zip";
  if (exact(d, "Rar!\x1A\x07\x00"sv) || exact(d, "Rar!\x1A\x07\x01\x00"sv)) return "application/x-rar-compressed";
  if (exact(d, "\x00" "asm"sv)) return "application/wasm";

  if (binaryFree(skipWS(d))) return std::string(kTextPlainUTF8);
  return std::string(kOctetStream);
}

// Low byte first: 0x01 0x00 gives 1. The caller must have checked that at + 1 is inside the data.
uint16_t le16(std::string_view d, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | (static_cast<uint8_t>(d[at + 1]) << 8));
}
}  // namespace

bool isICOFile(std::string_view data) {
  if (data.size() < kICOHeaderLen) return false;
  uint16_t type = le16(data, 2);
  if (type != 1 && type != 2) return false;
  uint16_t count = le16(data, 4);
  if (count == 0) return false;
  // The directory must be complete: two images need 6 + 16 * 2 = 38 bytes. The reserved bytes 0
  // and 1 are deliberately left out of the test.
  return data.size() >= kICOHeaderLen + kICOEntryLen * count;
}

std::string DetectIconContentType(std::string_view data) {
  std::string type = sniff(data);
  // The check gets the full data, since a directory of 32 or more images runs past the sniffed 512
  // bytes. An ICO header cannot have been taken for plain text before this, because its type field
  // holds control bytes.
  if (type == kOctetStream && isICOFile(data)) return "image/x-icon";
  return type;
}

}  // namespace pomex::services::trackericon
