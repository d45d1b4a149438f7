/*
 * Decodes PNG bytes to RGBA by two libpng routes, and reads picture sizes from raw headers without
 * decoding. scanImageRows uses the row interface, whose callbacks share one pngSource for the read
 * position and the error text, and passes interlaced files to decodeImage, which holds the whole
 * picture. imageConfig picks a header reader by the leading bytes, and imageFileConfig gives it
 * the start of a file.
 */
#include "services/screenshots/image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>

namespace pomex::services::screenshots {

namespace {

// The literal contains no zero byte, so the view covers all eight signature bytes.
constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";
// A header is found within this many bytes; JPEG files may put large metadata before theirs.
constexpr size_t kImageHeaderReadLimit = 1024 * 1024;

// The caller makes sure that four bytes exist at this offset. The cast through uint8_t keeps bytes
// from 0x80 up from being sign-extended.
uint32_t readBE32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint32_t(uint8_t(b[at + 3]));
}
uint32_t readBE16(std::string_view b, size_t at) { return (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]); }
uint32_t readLE16(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8);
}

// Steps from segment to segment, starting behind the two-byte start marker, until a frame header
// gives the size.
std::optional<imageSize> jpegSize(std::string_view b) {
  size_t i = 2;
  while (i + 4 <= b.size()) {
    // A segment starts with 0xFF; any other byte means the position is no longer at a segment.
    if (uint8_t(b[i]) != 0xFF) return std::nullopt;
    uint8_t marker = uint8_t(b[i + 1]);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // These markers stand alone without a length field, so the step is their two bytes.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    uint32_t len = readBE16(b, i + 2);
    // The length counts its own two bytes, so a smaller value is malformed.
    if (len < 2) return std::nullopt;
    // C4, C8 and CC lie in the range of the frame headers but are none, so their bytes hold no
    // size.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (i + 9 > b.size()) return std::nullopt;
      // Marker, length and sample precision take five bytes; then come the height at i + 5 and the
      // width at i + 7.
      return imageSize{int64_t(readBE16(b, i + 7)), int64_t(readBE16(b, i + 5))};
    }
    i += 2 + len;
  }
  return std::nullopt;
}

struct pngSource {
  std::string_view bytes;
  size_t at = 0;
  std::string error;
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<pngSource*>(png_get_io_ptr(png));
  // `at` never passes the end, so the subtraction cannot wrap.
  if (src->bytes.size() - src->at < n) png_error(png, "unexpected end of data");
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
}

// libpng requires that an error handler does not return, so the text is copied before the jump.
void pngError(png_structp png, png_const_charp msg) {
  static_cast<pngSource*>(png_get_error_ptr(png))->error = msg;
  png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

Result<bool> scanImageRows(std::string_view bytes, const std::function<bool(const uint8_t*, int64_t)>& visit) {
  if (bytes.size() < kPNGSignature.size() || bytes.substr(0, kPNGSignature.size()) != kPNGSignature) {
    return Unexpected(errors::New("image: unknown format"));
  }
  pngSource src{bytes, 0, ""};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, pngError, pngWarning);
  if (!png) return Unexpected(errors::New("png: out of memory"));
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp, so a jump back does not skip its destructor.
  std::vector<uint8_t> row;
  // Nothing with a destructor may be created between here and the reads below: a libpng error
  // jumps back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Unexpected(errors::New("png: " + src.error));
  }
  png_set_read_fn(png, &src, pngRead);
  png_read_info(png, info);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    // Interlaced rows arrive in passes; such a file is read whole.
    png_destroy_read_struct(&png, &info, nullptr);
    Result<decodedImage> img = decodeImage(bytes);
    if (!img) return Unexpected(img.error());
    for (int64_t y = 0; y < img->Height; ++y) {
      if (visit(&img->RGBA[size_t(y) * size_t(img->Width) * 4], img->Width)) return true;
    }
    return false;
  }
  // Together these turn palette, grey, low-bit and 16-bit files into 8-bit RGBA, with alpha 255
  // where the file has none.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // Must come after the conversions and before the row size is asked for: a row 320 pixels wide
  // then takes 1280 bytes.
  png_read_update_info(png, info);
  const int64_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  row.resize(png_get_rowbytes(png, info));
  bool stopped = false;
  for (uint32_t y = 0; y < height && !stopped; ++y) {
    png_read_row(png, row.data(), nullptr);
    stopped = visit(row.data(), width);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return stopped;
}

Result<decodedImage> decodeImage(std::string_view bytes) {
  if (bytes.size() < kPNGSignature.size() || bytes.substr(0, kPNGSignature.size()) != kPNGSignature) {
    return Unexpected(errors::New("image: unknown format"));
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    std::string msg = img.message;
    png_image_free(&img);
    return Unexpected(errors::New("png: " + msg));
  }
  // Set before the buffer is sized, since PNG_IMAGE_SIZE counts the channels of this format.
  img.format = PNG_FORMAT_RGBA;
  decodedImage out;
  out.Width = img.width;
  out.Height = img.height;
  out.RGBA.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.RGBA.data(), 0, nullptr)) {
    std::string msg = img.message;
    png_image_free(&img);
    return Unexpected(errors::New("png: " + msg));
  }
  return out;
}

std::optional<imageSize> imageConfig(std::string_view b) {
  // Signature, chunk length and "IHDR" take 16 bytes; width and height follow with four bytes
  // each, which makes 24.
  if (b.size() >= 24 && b.substr(0, kPNGSignature.size()) == kPNGSignature && b.substr(12, 4) == "IHDR") {
    return imageSize{int64_t(readBE32(b, 16)), int64_t(readBE32(b, 20))};
  }
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
    return imageSize{int64_t(readLE16(b, 6)), int64_t(readLE16(b, 8))};
  }
  if (b.size() >= 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8) return jpegSize(b);
  return std::nullopt;
}

std::optional<imageSize> imageFileConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(kImageHeaderReadLimit, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  // Cut to what was read, so that the zero filling of a short file is not taken for header bytes.
  head.resize(size_t(in.gcount()));
  return imageConfig(head);
}

}  // namespace pomex::services::screenshots
