/*
 * Recognises JPEG, PNG and GIF data by walking their markers, chunks or header fields, and turns
 * an attachment into an Image stream. detectEmbeddedImageKind tries the readers in turn, and both
 * the MIME answer and the stream builder go by its number; the builder then parses the same bytes
 * again for the facts it reports. The JPEG and PNG walks stop at the first part that does not fit
 * the data and keep what they found before it, because the bytes may be only the head of an image.
 * Cover labels come from whole-word matches in the attachment's description or name.
 */
#include "darodirar/analyser/container/matroska/attachment_images.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/zlib_frame.h"
#include "darodirar/analyser/container/matroska/attachments.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kSRGB = "sRGB IEC61966-2.1";
constexpr uint8_t kPNGSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kGIFMinimumBytes = 10;
// An embedded ICC profile is inflated to 4 MiB at most.
constexpr int64_t kPNGProfileMaxBytes = int64_t{4} << 20;

bool contains(std::span<const uint8_t> data, std::string_view text) {
  return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}
// Big-endian read without a bounds check: the caller must have four bytes from at on.
uint32_t be32(std::span<const uint8_t> p, size_t at) {
  return uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 | p[at + 3];
}
bool hasPNGSignature(std::span<const uint8_t> d) {
  return d.size() >= sizeof kPNGSignature && std::equal(std::begin(kPNGSignature), std::end(kPNGSignature), d.begin());
}

// Calls visit(type, body) for each chunk from the signature on whose length fits the data;
// visit returns false to stop.
template <typename Visit>
void walkPNGChunks(std::span<const uint8_t> d, Visit visit) {
  // The caller must have checked the signature; a body shorter than eight bytes ends the loop at
  // its first test, before the subtraction can wrap.
  size_t p = sizeof kPNGSignature;
  // Length, type and CRC take four bytes each, so 12 is the size of a chunk with an empty body.
  while (p <= d.size() && d.size() - p >= 12) {
    const size_t len = be32(d, p);
    // Subtracting on the side known to hold at least 12 bytes keeps a huge declared length from
    // wrapping round.
    if (len > d.size() - p - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(d.data()) + p + 4, 4);
    if (!visit(type, d.subspan(p + 8, len))) break;
    // A 13-byte IHDR at 8 moves p by 25 to 33, the next chunk's length field.
    p += len + 12;
  }
}

bool isStartOfFrame(uint8_t m) {
  // C4, C8 and CC lie in the same range but are not frame headers (C4 holds Huffman tables), so
  // reading dimensions from them would give nonsense.
  return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF);
}
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isGIF(std::span<const uint8_t> b) {
  // Ten bytes cover the six-byte version and both sizes read below, which are little-endian: 0x40
  // 0x01 is 320.
  if (b.size() < kGIFMinimumBytes) return false;
  const std::string_view head(reinterpret_cast<const char*>(b.data()), 6);
  return (head == "GIF87a" || head == "GIF89a") && (b[6] | b[7] << 8) > 0 && (b[8] | b[9] << 8) > 0;
}

}  // namespace

// Follows the marker segments after the start-of-image marker. Only a frame header with non-zero
// width and height sets ok, so data cut off before that header gives ok false even when other
// fields are already filled.
jpegAttachmentFacts parseJPEGAttachment(std::span<const uint8_t> d) {
  jpegAttachmentFacts f;
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return {};
  // Looks through all the bytes given, so the profile name counts wherever it stands, not just
  // inside a profile segment.
  const bool srgb = contains(d, kSRGB);
  size_t p = 2;
  // Each step below leaves p at or before the end, so this subtraction cannot wrap.
  while (d.size() - p >= 4) {
    if (d[p] != 0xFF) {
      ++p;
      continue;
    }
    while (p < d.size() && d[p] == 0xFF) ++p;
    if (p >= d.size()) break;
    const uint8_t marker = d[p++];
    // Compressed picture data follows a start-of-scan marker (DA) and has no segment lengths to
    // step by, so the walk ends there as it does at the end of the image (D9).
    if (marker == 0xD9 || marker == 0xDA) break;
    // Restart markers stand alone; reading a length after one would take unrelated bytes for a
    // size.
    if (marker >= 0xD0 && marker <= 0xD7) continue;
    if (d.size() - p < 2) break;
    const size_t len = static_cast<size_t>(d[p] << 8 | d[p + 1]);
    // The length counts its own two bytes. A smaller value would make len - 2 wrap in the subspan
    // below.
    if (len < 2 || len > d.size() - p) break;
    const auto segment = d.subspan(p + 2, len - 2);
    // The length leaves out the two marker bytes, hence the + 2: an APP0 segment with length 16
    // counts as 18.
    if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) f.metadataBytes += static_cast<int64_t>(len) + 2;
    // A profile segment alone sets the colour space; the description also needs the sRGB name
    // somewhere in the data.
    if (marker == 0xE2 && contains(segment, "ICC_PROFILE")) {
      f.iccColourSpace = "RGB";
      if (srgb) f.iccDescription = std::string(kSRGB);
    }
    // A length of 10 leaves eight segment bytes, enough for the highest index read below,
    // segment[7].
    if (isStartOfFrame(marker) && len >= 10) {
      f.bitDepth = segment[0];
      f.height = static_cast<uint64_t>(segment[1] << 8 | segment[2]);
      f.width = static_cast<uint64_t>(segment[3] << 8 | segment[4]);
      const size_t components = segment[5];
      f.chromaSubsampling = "4:4:4";
      // Six fixed bytes are followed by three per component, so three components need 15 bytes, a
      // length of at least 17. segment[7] holds the first component's sampling factors, horizontal
      // in the high half: 0x21 is two by one.
      if (components >= 3 && 3 * components + 6 <= len - 2) {
        if (segment[7] == 0x21) f.chromaSubsampling = "4:2:2";
        if (segment[7] == 0x22) f.chromaSubsampling = "4:2:0";
      }
      f.ok = f.width > 0 && f.height > 0;
    }
    p += len;
  }
  // Covers data that carries the sRGB name but had no profile segment on the walk.
  if (f.iccDescription.empty() && srgb) {
    f.iccColourSpace = "RGB";
    f.iccDescription = std::string(kSRGB);
  }
  return f;
}

// The size test asks for 33 bytes, the signature plus a whole IHDR chunk. ok stays false until an
// IHDR gives non-zero width and height.
pngAttachmentFacts parsePNGAttachment(std::span<const uint8_t> d) {
  pngAttachmentFacts f;
  if (d.size() <= 32 || !hasPNGSignature(d)) return {};
  walkPNGChunks(d, [&f](std::string_view type, std::span<const uint8_t> body) {
    if (type == "IHDR" && body.size() >= 13) {
      f.width = be32(body, 0);
      f.height = be32(body, 4);
      f.bitDepth = body[8];
      f.ok = f.width > 0 && f.height > 0;
    } else if (type == "gAMA" && body.size() == 4) {
      // gAMA stores the value times 100000. 45455 becomes "0.455", and 100000 becomes "1.000",
      // which the trimming below shortens to "1".
      std::string g = Sprintf("%.3f", be32(body, 0) / 100000.0);
      while (!g.empty() && g.back() == '0') g.pop_back();
      if (!g.empty() && g.back() == '.') g.pop_back();
      f.gamma = g;
    }
    return true;
  });
  return f;
}

// Reads what StreamSize and the colour fields need beside the picture facts. A missing signature
// gives an empty result, not an error.
pngAttachmentMetadata parsePNGAttachmentMetadata(std::span<const uint8_t> d) {
  pngAttachmentMetadata m;
  if (d.size() <= sizeof kPNGSignature || !hasPNGSignature(d)) return m;
  bool profileSeen = false;
  walkPNGChunks(d, [&](std::string_view type, std::span<const uint8_t> body) {
    if (type == "IEND") return false;
    // Only the first iCCP chunk is tried, even when its profile cannot be inflated or names
    // another colour space.
    if (type == "iCCP" && !profileSeen) {
      profileSeen = true;
      // The profile name, its NUL, the compression method (0: zlib), then the profile.
      const auto nul = std::find(body.begin(), body.end(), uint8_t{0});
      // With a NUL at index 3 the method byte is at 4 and the profile starts at 5. Without a NUL
      // this lands past the body, and the next test turns it away before any read.
      const size_t method = static_cast<size_t>(nul - body.begin()) + 1;
      if (nul != body.end() && method < body.size() && body[method] == 0) {
        const auto profile = inflateWhole(body.subspan(method + 1), kPNGProfileMaxBytes);
        if (profile && contains(*profile, kSRGB)) {
          m.iccColourSpace = "RGB";
          m.iccDescription = std::string(kSRGB);
        }
      }
    } else if (type == "iTXt" || type == "tEXt" || type == "zTXt") {
      // The 12 adds the length, type and CRC around the body, so that the whole chunk can be taken
      // off the image size.
      m.metadataBytes += static_cast<int64_t>(body.size()) + 12;
    }
    return true;
  });
  return m;
}

// A signature alone is not enough: each kind also needs a non-zero width and height within the
// bytes given. A JPEG whose frame header lies beyond them therefore comes out as 0.
int detectEmbeddedImageKind(std::span<const uint8_t> data) {
  if (parseJPEGAttachment(data).ok) return 1;
  if (parsePNGAttachment(data).ok) return 2;
  if (isGIF(data)) return 3;
  return 0;
}

std::string detectEmbeddedImageMIME(std::span<const uint8_t> data) {
  switch (detectEmbeddedImageKind(data)) {
    case 1: return "image/jpeg";
    case 2: return "image/png";
    case 3: return "image/gif";
    default: return {};
  }
}

std::string matroskaAttachmentImageMIME(std::span<const uint8_t> data) { return detectEmbeddedImageMIME(data); }

// Only ASCII letters next to a match spoil it; digits, underscores and other bytes end a word.
// "my_cover2.jpg" contains "cover", "discovery" does not. The comparison is case-sensitive, so
// matroskaCoverLabel lowers its text first.
bool matroskaContainsASCIIWord(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && isLetter(text[at - 1]);
    const bool after = at + word.size() < text.size() && isLetter(text[at + word.size()]);
    if (!before && !after) return true;
  }
  return false;
}

// Later tests override earlier ones, so their order is the ranking: "cd back cover" becomes Cover,
// then Cover_Back, and ends as Cover_Media.
std::string matroskaCoverLabel(std::string_view text) {
  const std::string t = strings::ToLower(text);
  std::string label;
  // The dot in "c2pa.thumbnail" ends a word, so the word test alone would match it; the second
  // test keeps it out.
  if (matroskaContainsASCIIWord(t, "thumbnail") && t.find("c2pa.thumbnail") == std::string::npos) label = "Thumbnail";
  for (const char* w : {"cover", "front", "frontcover"}) {
    if (matroskaContainsASCIIWord(t, w)) label = "Cover";
  }
  for (const char* w : {"back", "backcover"}) {
    if (matroskaContainsASCIIWord(t, w)) label = "Cover_Back";
  }
  if (matroskaContainsASCIIWord(t, "cd")) label = "Cover_Media";
  return label;
}

std::string matroskaAttachmentCoverType(const matroskaAttachment& a) {
  const std::string name(strings::TrimSpace(a.name));
  if (strings::EqualFold(name, "c2pa.thumbnail")) return {};
  const std::string mime = strings::ToLower(strings::TrimSpace(a.mime));
  // With a MIME type that is not an image, the name itself must yield a label. A description
  // saying "cover" is not enough for a font file, for example.
  if (matroskaCoverLabel(name).empty() && !mime.empty() && !mime.starts_with("image/")) return {};
  const std::string description(strings::TrimSpace(a.description));
  // A non-empty description replaces the name altogether: "cover.jpg" described as "Poster" gets
  // no label.
  return matroskaCoverLabel(description.empty() ? name : description);
}

// Builds the stream from the retained bytes, which may be only the head of the image. Returns
// nothing when the bytes are no known image and there is no cover label, or when no stream size is
// left.
std::optional<Stream> matroskaAttachmentImageStream(const matroskaAttachment& a) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Image");
  b.Structured("MuxingMode", "Attachment");
  const std::string cover = matroskaAttachmentCoverType(a);
  b.Structured("Type", cover);
  b.Fill("Title", a.description.empty() ? a.name : a.description, "Title", a.description.empty() ? a.name : a.description);
  // The declared size comes first because data may hold less than the whole attachment.
  int64_t size = a.size != 0 ? a.size : static_cast<int64_t>(a.data.size());
  // The fixed colour values fit because the readers only ever fill the description with the sRGB
  // name; an empty one adds nothing.
  auto colourDescription = [&b](const std::string& icc_space, const std::string& icc_description,
                                std::vector<structuredMember>* extra) {
    if (icc_description.empty()) return;
    b.Structured("colour_description_present", "Yes");
    b.Structured("colour_range", "Full");
    b.Structured("colour_primaries", "BT.709");
    b.Structured("transfer_characteristics", "sRGB/sYCC");
    b.Structured("matrix_coefficients", "Identity");
    if (!icc_space.empty()) extra->push_back({"ColorSpace_ICC", stringNode(icc_space)});
    extra->push_back({"colour_primaries_ICC_Description", stringNode(icc_description)});
  };
  std::vector<structuredMember> extra;
  switch (detectEmbeddedImageKind(a.data)) {
    case 1: {
      const jpegAttachmentFacts j = parseJPEGAttachment(a.data);
      b.Fill("Format", "JPEG", "Format", "JPEG");
      b.Structured("Width", std::to_string(j.width));
      b.Structured("Height", std::to_string(j.height));
      b.Structured("ColorSpace", "YUV");
      b.Structured("ChromaSubsampling", j.chromaSubsampling);
      b.Structured("BitDepth", std::to_string(j.bitDepth));
      b.Structured("Compression_Mode", "Lossy");
      colourDescription(j.iccColourSpace, j.iccDescription, &extra);
      // StreamSize leaves out metadata: 50000 bytes with 1200 of metadata give 48800. Metadata
      // that reaches the full size gives 0, and the stream is dropped at the end.
      size = j.metadataBytes < size ? size - j.metadataBytes : 0;
      break;
    }
    case 2: {
      const pngAttachmentFacts p = parsePNGAttachment(a.data);
      const pngAttachmentMetadata meta = parsePNGAttachmentMetadata(a.data);
      b.Fill("Format", "PNG", "Format", "PNG");
      b.Structured("Format_Compression", "Deflate");
      b.Structured("Format_Settings_Packing", "Linear");
      b.Structured("Width", std::to_string(p.width));
      b.Structured("Height", std::to_string(p.height));
      b.Structured("PixelAspectRatio", "1.000");
      // The height cannot be zero here, as kind 2 requires a non-zero one. 1920 by 1080 gives
      // "1.778".
      b.Structured("DisplayAspectRatio", Sprintf("%.3f", static_cast<double>(p.width) / static_cast<double>(p.height)));
      // With IHDR as the first chunk, its body starts at 16, after the signature, length and type.
      // Width, height and bit depth take nine bytes, which puts the colour type at 25.
      const uint8_t colour_type = a.data.size() > 25 ? a.data[25] : 2;
      b.Structured("ColorSpace", colour_type == 0 ? "Y" : colour_type == 4 ? "YA" : "RGB");
      b.Structured("BitDepth", std::to_string(p.bitDepth));
      b.Structured("Compression_Mode", "Lossless");
      if (!p.gamma.empty()) extra.push_back({"Gamma", stringNode(p.gamma)});
      colourDescription(meta.iccColourSpace, meta.iccDescription, &extra);
      size = meta.metadataBytes < size ? size - meta.metadataBytes : 0;
      break;
    }
    case 3:
      b.Fill("Format", "GIF", "Format", "GIF");
      // Bytes 3 to 5 are the version, "87a" or "89a"; kind 3 has already ensured the ten bytes
      // read in this case.
      b.Structured("Format_Profile", std::string(reinterpret_cast<const char*>(a.data.data()) + 3, 3));
      b.Structured("Width", std::to_string(a.data[6] | a.data[7] << 8));
      b.Structured("Height", std::to_string(a.data[8] | a.data[9] << 8));
      b.Structured("Compression_Mode", "Lossless");
      break;
    default:
      // A labelled cover still becomes a stream when its bytes are not recognised, but without
      // format or dimensions.
      if (cover.empty()) return std::nullopt;
  }
  if (!extra.empty()) {
    structuredNode node;
    node.Kind = structuredNodeObject;
    node.Object = std::move(extra);
    b.StructuredNode("extra", node);
  }
  if (size < 1) return std::nullopt;
  b.Structured("StreamSize", std::to_string(size));
  Stream s = b.Snapshot(true, true, false, false);
  s.Kind = "Image";
  return s;
}

}  // namespace pomex::darodirar::analyser
