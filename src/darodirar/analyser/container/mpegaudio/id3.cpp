/*
 * Reads an ID3v2 tag from the head of a file into a text table and a picture list, then copies the
 * table into General facts. parseID3v2 checks the ten-byte header, loads the body, steps over an
 * extended header and passes the rest to readFrames, which sends each frame it knows to a parser
 * by id. The parsers share the split and decode helpers, where the first byte of a frame body
 * names the text encoding. One budget is charged for text, picture items and picture bytes.
 * applyID3TextToGeneralFacts works later, on the finished table.
 */
#include "darodirar/analyser/container/mpegaudio/id3.h"

#include <array>

#include "base/strings.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace id3read {

constexpr size_t kHeaderBytes = 10;
constexpr uint8_t kFlagExtendedHeader = 0x40;

constexpr std::array<std::string_view, 21> kPlainTextFrames = {"TALB", "TCOM", "TCON", "TCOP", "TDAT", "TDRC", "TENC",
                                                               "TEXT", "TIT2", "TOLY", "TOPE", "TPE1", "TPE2", "TPE3",
                                                               "TPE4", "TPOS", "TPUB", "TRCK", "TRSN", "TSSE", "TYER"};

// The length test comes first, so a string over max is refused without touching the budget.
bool reserveString(embeddedAssetBudget* budget, uint64_t n, uint64_t max) {
  return n <= max && budget->reserveString(n);
}

std::string_view chars(std::span<const uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// ISO-8859-1 text as UTF-8. Bytes that already form valid UTF-8 (ASCII, or UTF-8 that a tagger
// mislabelled as ISO-8859-1) stay as they are.
std::string latin1Text(std::span<const uint8_t> b) {
  const std::string_view raw = chars(b);
  if (strings::ValidUTF8(raw)) return std::string(raw);
  std::string out;
  // Each byte is a code point up to U+00FF, at most two bytes in UTF-8, so the string does not
  // have to grow.
  out.reserve(b.size() * 2);
  for (uint8_t c : b) strings::AppendRune(out, c);
  return out;
}

// Cuts zeros at the end alone. Zeros between values stay, because normalizeID3Multi splits on
// them.
std::span<const uint8_t> cutTrailingZeros(std::span<const uint8_t> b) {
  while (!b.empty() && b.back() == 0) b = b.first(b.size() - 1);
  return b;
}

std::string decodeUTF16(std::span<const uint8_t> b, bool big_endian) {
  while (b.size() >= 2 && b[b.size() - 1] == 0 && b[b.size() - 2] == 0) b = b.first(b.size() - 2);
  // A unit is two bytes, so a leftover odd byte cannot be decoded and is dropped.
  if ((b.size() & 1) != 0) b = b.first(b.size() - 1);
  std::string out;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    const auto unit = [&](size_t at) -> char32_t {
      return big_endian ? char32_t(b[at] << 8 | b[at + 1]) : char32_t(b[at + 1] << 8 | b[at]);
    };
    const char32_t u = unit(i);
    // A high surrogate needs a whole unit after it. At the end of the text, or before anything but
    // a low surrogate, it falls through and becomes kRuneError.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        strings::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Skips the low half; the loop's own step skips the high half.
        i += 2;
        continue;
      }
    }
    strings::AppendRune(out, u >= 0xD800 && u < 0xE000 ? strings::kRuneError : u);
  }
  return out;
}

// The text of body bytes without their encoding byte.
std::string decodeWith(uint8_t encoding, std::span<const uint8_t> text) {
  // decodeID3Text wants the encoding byte in front, but a split string no longer has it there, so
  // the body is rebuilt with it.
  std::vector<uint8_t> body;
  body.reserve(text.size() + 1);
  body.push_back(encoding);
  body.insert(body.end(), text.begin(), text.end());
  return decodeID3Text(body);
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string beforeFirst(std::string_view text, char c) {
  const size_t at = text.find(c);
  // A separator at index 0 does not cut: "3/12" gives "3", while "/12" stays whole.
  if (at != std::string_view::npos && at != 0) text = text.substr(0, at);
  return std::string(strings::TrimSpace(text));
}

// Creates the table even when no frame follows, so a set tag->text means the frames were walked,
// not that text was found. Frames with other ids are stepped over.
void readFrames(std::span<const uint8_t> body, uint8_t version, embeddedAssetBudget* budget, id3Tag* tag) {
  id3TextTable& table = tag->text.emplace();
  size_t at = 0;
  // The size check below keeps at within the body, so this subtraction cannot wrap.
  while (body.size() - at >= kHeaderBytes) {
    const auto header = body.subspan(at, kHeaderBytes);
    const std::string_view id = chars(header.first(4));
    // Four zero bytes in place of an id are padding, which ends the frames.
    if (id == std::string_view("\0\0\0\0", 4)) break;
    // Version 4 stores seven bits per byte, version 3 a plain big-endian number. Bytes 00 00 02 01
    // mean 257 in version 4 and 513 in version 3.
    const uint64_t n = version == 4 ? synchsafe32(header.subspan(4, 4)) : bytes::internal::LoadBE<4>(&header[4]);
    // A zero size, or one that runs past the body, ends the walk; what was read before it is kept.
    if (n == 0 || n > body.size() - at - kHeaderBytes) break;
    const auto frame = body.subspan(at + kHeaderBytes, n);
    // Moves on before the frame is parsed, so every continue below goes to the next frame rather
    // than looping on this one.
    at += kHeaderBytes + n;
    const bool plain = std::find(kPlainTextFrames.begin(), kPlainTextFrames.end(), id) != kPlainTextFrames.end();
    const bool text = plain || id == "COMM" || id == "USLT" || id == "TXXX" || id == "WXXX";
    // A text frame that is too long or over budget is skipped alone; later frames are still read.
    if (text && !reserveString(budget, n, kID3TextMax)) continue;
    if (plain) {
      if (std::string t = decodeID3Text(frame); !t.empty()) table.Set(std::string(id), normalizeID3Multi(t));
    } else if (id == "COMM" || id == "USLT") {
      if (auto t = parseID3COMM(frame); t && !t->empty()) table.Set(std::string(id), normalizeID3Multi(*t));
    } else if (id == "TXXX" || id == "WXXX") {
      auto kv = id == "TXXX" ? parseID3TXXX(frame) : parseID3WXXX(frame);
      if (kv && !kv->first.empty() && !kv->second.empty()) {
        // The description is part of the key, so user frames with different descriptions do not
        // replace each other.
        table.Set(std::string(id) + ":" + kv->first, normalizeID3Multi(kv->second));
      }
    } else if (id == "APIC") {
      // The item is taken before parsing, so a picture that then fails to parse has still used
      // one.
      if (!budget->reserveItem()) continue;
      if (auto picture = parseID3APIC(frame, budget)) tag->pictures.push_back(std::move(*picture));
    }
  }
}

}  // namespace id3read

// index_ holds each key's position in entries_. Entries are never removed or reordered, so these
// positions stay valid.
void id3TextTable::Set(const std::string& key, std::string value) {
  if (value.empty()) return;
  if (auto it = index_.find(key); it != index_.end()) {
    entries_[it->second].second = std::move(value);
    return;
  }
  // Tested after the lookup, so a full table still accepts new text for a key it already has.
  if (entries_.size() >= kMaxTagKeys) return;
  // Must run before the entry is appended, while the size still equals the new entry's position.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(key, std::move(value));
}

// Set refuses empty values, so an empty result means the key is absent.
std::string id3TextTable::Get(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? std::string{} : entries_[it->second].second;
}

// Takes the low seven bits of four bytes, so the result is at most 0x0FFFFFFF. Fewer than four
// bytes give 0.
uint32_t synchsafe32(std::span<const uint8_t> b) {
  if (b.size() < 4) return 0;
  return uint32_t{b[0] & 0x7Fu} << 21 | uint32_t{b[1] & 0x7Fu} << 14 | uint32_t{b[2] & 0x7Fu} << 7 | (b[3] & 0x7Fu);
}

// Picks the decoder by the first byte: 0 is ISO-8859-1, 1 is UTF-16 with a byte order mark, 2 is
// big-endian UTF-16 and 3 is UTF-8. Any other value, or a body with no text after that byte, gives
// an empty string.
std::string decodeID3Text(std::span<const uint8_t> body) {
  if (body.size() < 2) return {};
  const uint8_t encoding = body[0];
  std::span<const uint8_t> text = body.subspan(1);
  if (encoding == 0) return std::string(strings::TrimSpace(id3read::latin1Text(id3read::cutTrailingZeros(text))));
  if (encoding == 3) return std::string(strings::TrimSpace(id3read::chars(id3read::cutTrailingZeros(text))));
  if (encoding != 1 && encoding != 2) return {};
  if (text.size() < 2) return {};
  bool big = encoding == 2;
  // Without a mark, encoding 1 is read as little-endian, because big is still false.
  if (encoding == 1) {
    if (text[0] == 0xFE && text[1] == 0xFF) {
      big = true;
      text = text.subspan(2);
    } else if (text[0] == 0xFF && text[1] == 0xFE) {
      text = text.subspan(2);
    }
  }
  return std::string(strings::TrimSpace(id3read::decodeUTF16(text, big)));
}

// Turns zero-separated values into one line and drops blank ones: "Rock", zero, "Pop" gives "Rock
// / Pop".
std::string normalizeID3Multi(std::string_view text) {
  if (text.find('\0') == std::string_view::npos) return std::string(strings::TrimSpace(text));
  std::vector<std::string> parts;
  // The explicit length is needed: a view made from the bare literal would stop at the zero and be
  // empty.
  for (const std::string& p : strings::Split(text, std::string_view("\0", 1))) {
    std::string_view t = strings::TrimSpace(p);
    if (!t.empty()) parts.emplace_back(t);
  }
  return strings::Join(parts, " / ");
}

std::string normalizeID3Lines(std::string_view text) {
  // The pair must be replaced first. Otherwise "a\r\nb" would hold two breaks and give "a /  / b"
  // instead of "a / b".
  std::string s = strings::ReplaceAll(strings::ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  if (s.find('\n') == std::string::npos) return std::string(strings::TrimSpace(s));
  std::vector<std::string> lines;
  for (const std::string& l : strings::Split(s, "\n")) lines.emplace_back(strings::TrimSpace(l));
  return strings::Join(lines, " / ");
}

// Returns a byte offset, or -1. Stepping by whole units keeps it from matching zeros of two
// neighbours: big-endian 01 00 00 41 is two characters, not a terminator.
int64_t indexUTF16TerminatorAligned(std::span<const uint8_t> b) {
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    if (b[i] == 0 && b[i + 1] == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

// Decodes the text up to the terminator and returns what follows as a view into b, so the caller's
// bytes must outlive the result. ok is false just for empty input.
id3Split splitID3EncodedString(uint8_t encoding, std::span<const uint8_t> b) {
  if (b.empty()) return {};
  int64_t at = -1;
  size_t width = 1;
  if (encoding == 0 || encoding == 3) {
    const auto it = std::find(b.begin(), b.end(), uint8_t{0});
    if (it != b.end()) at = it - b.begin();
  } else {
    at = indexUTF16TerminatorAligned(b);
    width = 2;
  }
  // No terminator: everything is the first string and rest is empty, which the callers here treat
  // as a missing value.
  if (at < 0) return {id3read::decodeWith(encoding, b), {}, true};
  const auto end = static_cast<size_t>(at);
  return {id3read::decodeWith(encoding, b.first(end)), b.subspan(end + width), true};
}

// The body is an encoding byte, three language bytes, a description with its terminator, then the
// text. The description only serves to find the text and is not returned.
std::optional<std::string> parseID3COMM(std::span<const uint8_t> body) {
  if (body.size() <= 4) return std::nullopt;
  const id3Split d = splitID3EncodedString(body[0], body.subspan(4));
  if (!d.ok || d.rest.empty()) return std::nullopt;
  std::string text(strings::TrimSpace(normalizeID3Lines(id3read::decodeWith(body[0], d.rest))));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> parseID3USLT(std::span<const uint8_t> body) { return parseID3COMM(body); }

std::optional<std::pair<std::string, std::string>> parseID3WXXX(std::span<const uint8_t> body) {
  if (body.size() <= 1) return std::nullopt;
  const id3Split d = splitID3EncodedString(body[0], body.subspan(1));
  if (!d.ok) return std::nullopt;
  std::string description(strings::TrimSpace(d.first));
  // Gives the entry the key "WXXX:URL", which applyID3TextToGeneralFacts looks for.
  if (description.empty()) description = "URL";
  // The link is taken as raw bytes whatever the encoding byte says; that byte applies to the
  // description alone.
  std::string url(strings::TrimSpace(id3read::chars(id3read::cutTrailingZeros(d.rest))));
  if (url.empty()) return std::nullopt;
  return std::make_pair(std::move(description), std::move(url));
}

// Finds the terminator itself rather than through splitID3EncodedString, and rejects a body
// without one. Both description and value must be non-empty after trimming.
std::optional<std::pair<std::string, std::string>> parseID3TXXX(std::span<const uint8_t> body) {
  if (body.size() <= 1) return std::nullopt;
  const uint8_t encoding = body[0];
  const auto b = body.subspan(1);
  std::string description;
  std::span<const uint8_t> rest;
  if (encoding == 0 || encoding == 3) {
    const auto it = std::find(b.begin(), b.end(), uint8_t{0});
    if (it == b.end()) return std::nullopt;
    const auto bytes = b.first(static_cast<size_t>(it - b.begin()));
    description = encoding == 0 ? id3read::latin1Text(bytes) : std::string(id3read::chars(bytes));
    rest = b.subspan(static_cast<size_t>(it - b.begin()) + 1);
  } else {
    const int64_t at = indexUTF16TerminatorAligned(b);
    if (at < 0) return std::nullopt;
    description = id3read::decodeWith(encoding, b.first(static_cast<size_t>(at)));
    rest = b.subspan(static_cast<size_t>(at) + 2);
  }
  std::string value = rest.empty() ? std::string() : id3read::decodeWith(encoding, rest);
  description = std::string(strings::TrimSpace(description));
  value = std::string(strings::TrimSpace(value));
  if (description.empty() || value.empty()) return std::nullopt;
  return std::make_pair(std::move(description), std::move(value));
}

// Walks the encoding byte, zero-ended MIME type, type byte, description with its terminator, and
// image bytes. A missing part or a refused reservation gives up the whole picture.
std::optional<id3Picture> parseID3APIC(std::span<const uint8_t> body, embeddedAssetBudget* budget) {
  if (body.size() <= 3) return std::nullopt;
  const uint8_t encoding = body[0];
  const auto mime_end = std::find(body.begin() + 1, body.end(), uint8_t{0});
  if (mime_end == body.end()) return std::nullopt;
  const auto mime_len = static_cast<size_t>(mime_end - body.begin()) - 1;
  if (!id3read::reserveString(budget, mime_len, kID3MIMEMax)) return std::nullopt;
  // Passes the encoding byte, the MIME type and its zero: "image/png" has 9 characters, so the
  // type byte is at index 11.
  size_t at = mime_len + 2;
  if (body.size() < at + 2) return std::nullopt;
  id3Picture p;
  p.MIME = std::string(id3read::chars(body.subspan(1, mime_len)));
  p.Type = body[at++];
  const auto rest = body.subspan(at);
  size_t desc_len = 0;
  size_t width = 1;
  if (encoding == 0 || encoding == 3) {
    const auto it = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (it == rest.end()) return std::nullopt;
    desc_len = static_cast<size_t>(it - rest.begin());
    const auto bytes = rest.first(desc_len);
    p.Description = std::string(
        strings::TrimSpace(encoding == 0 ? id3read::latin1Text(bytes) : std::string(id3read::chars(bytes))));
  } else {
    const int64_t t = indexUTF16TerminatorAligned(rest);
    if (t < 0) return std::nullopt;
    desc_len = static_cast<size_t>(t);
    width = 2;
    p.Description = id3read::decodeWith(encoding, rest.first(desc_len));
  }
  if (!id3read::reserveString(budget, desc_len, kID3DescriptionMax)) return std::nullopt;
  // The terminator was found inside rest, so this offset is at most its size.
  const auto data = rest.subspan(desc_len + width);
  if (data.empty()) return std::nullopt;
  // Only the head is copied, while DataSize keeps the full length: 70000 image bytes give a
  // 65536-byte head and a DataSize of 70000.
  const size_t head = std::min<size_t>(data.size(), kID3PictureHeadMax);
  if (!budget->reservePayload(head)) return std::nullopt;
  p.DataHead.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(head));
  p.DataSize = static_cast<int64_t>(data.size());
  return p;
}

id3Tag parseID3v2(mediaFile& file, int64_t size, embeddedAssetBudget* budget) {
  using namespace id3read;
  embeddedAssetBudget fresh;
  // Without a caller's budget, the limits apply to this call alone.
  if (budget == nullptr) budget = &fresh;
  std::array<uint8_t, kHeaderBytes> h{};
  if (file.ReadFullAt(0, h) != h.size()) return {};
  id3Tag tag;
  tag.ok = true;
  if (chars(std::span(h).first(3)) != "ID3") return tag;
  const uint64_t body_size = synchsafe32(std::span(h).subspan(6, 4));
  // Set before the checks below, so the caller can step over a tag whose frames are not read. A
  // body of 257 bytes gives 267.
  tag.size = static_cast<int64_t>(body_size + kHeaderBytes);
  const uint8_t version = h[3];
  if (version != 3 && version != 4) return tag;
  // The declared size can be close to 256 MiB, so it is checked against the file and the limit
  // before memory is allocated.
  if (size < tag.size || body_size > kID3BodyMax) return tag;
  std::vector<uint8_t> body(body_size);
  if (file.ReadFullAt(kHeaderBytes, body) != body.size()) return tag;
  std::span<const uint8_t> frames = body;
  if ((h[5] & kFlagExtendedHeader) != 0 && frames.size() >= 4) {
    if (version == 4) {
      // In version 4 this size includes its own four bytes, so it is the whole step.
      const uint32_t n = synchsafe32(frames.first(4));
      if (n != 0 && n <= frames.size()) frames = frames.subspan(n);
    } else {
      // In version 3 the size leaves out its own four bytes: a value of 6 means a step of 10. The
      // 64-bit type keeps n + 4 from wrapping.
      const uint64_t n = bytes::internal::LoadBE<4>(frames.data());
      if (n != 0 && n + 4 <= frames.size()) frames = frames.subspan(static_cast<size_t>(n) + 4);
    }
  }
  readFrames(frames, version, budget, &tag);
  return tag;
}

void applyID3TextToGeneralFacts(canonicalStructuredFacts* facts, std::vector<jsonKV>* extra,
                                const id3TextTable& table) {
  auto set = [&](std::string_view field, const std::string& value) {
    if (!value.empty() && facts->Projection(field).empty()) facts->SetSame(field, value);
  };
  set("Album", table.Get("TALB"));
  set("Performer", table.Get("TPE1"));
  set("Album_Performer", table.Get("TPE2"));
  set("Title", table.Get("TIT2"));
  set("Track", table.Get("TIT2"));
  set("Track_Position", table.Get("TRCK"));
  set("Composer", table.Get("TCOM"));
  set("Conductor", table.Get("TPE3"));
  set("EncodedBy", table.Get("TENC"));
  set("Genre", table.Get("TCON"));
  set("Copyright", table.Get("TCOP"));
  set("Lyricist", table.Get("TEXT"));
  set("Lyrics", table.Get("USLT"));
  set("Original_Lyricist", table.Get("TOLY"));
  set("Original_Performer", table.Get("TOPE"));
  set("RemixedBy", table.Get("TPE4"));
  set("ServiceName", table.Get("TRSN"));
  set("Comment", table.Get("COMM"));
  set("Publisher", table.Get("TPUB"));
  if (std::string pos = table.Get("TPOS"); !pos.empty()) set("Part_Position", id3read::beforeFirst(pos, '/'));
  // TDRC wins over TYER and TDAT, and its time is cut off: "2004-05-06T10:00" gives "2004-05-06".
  if (std::string date = table.Get("TDRC"); !date.empty()) {
    set("Recorded_Date", id3read::beforeFirst(date, 'T'));
  } else if (std::string year = table.Get("TYER"); year.size() >= 4 && id3read::allDigits(year.substr(0, 4))) {
    // TDAT is day then month: "2512" with year 1999 gives "1999-12-25". Without four digits here,
    // the year stands alone.
    const std::string day = table.Get("TDAT");
    if (day.size() == 4 && id3read::allDigits(day)) {
      set("Recorded_Date", year.substr(0, 4) + "-" + day.substr(2, 2) + "-" + day.substr(0, 2));
    } else {
      set("Recorded_Date", year.substr(0, 4));
    }
  }
  set("ISRC", table.Get("TXXX:ISRC"));
  if (extra == nullptr) return;
  // Entries are in tag order with both kinds mixed, so putting links first takes two passes.
  for (const auto& [k, v] : table.Entries()) {
    if (k.starts_with("WXXX:") && strings::EqualFold(k.substr(5), "URL") && !v.empty())
      extra->push_back({"URL", v, false});
  }
  for (const auto& [k, v] : table.Entries()) {
    // ISRC already has its own field above. The match is case-sensitive, so "isrc" is listed here.
    if (k.starts_with("TXXX:") && k.size() > 5 && k.substr(5) != "ISRC" && !v.empty()) {
      extra->push_back({k.substr(5), v, false});
    }
  }
}

}  // namespace pomex::darodirar::analyser
