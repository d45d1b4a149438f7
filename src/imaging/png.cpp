/*
 * Converts between PNG bytes and 8-bit RGBA through two libpng interfaces. ScanPNGRows uses the
 * row-based one, where pngRead feeds the data and pngError leaves by a long jump. DecodePNG and
 * EncodePNG use the simplified png_image calls, which report failure by return value. Interlaced
 * files cross over: the scanner gives them to DecodePNG and then visits the finished rows.
 */
#include "imaging/png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "base/format.h"

namespace pomex::imaging {

namespace {

constexpr std::string_view kPNGSignature = "\x89PNG\r\n\x1a\n";

struct pngSource {
  std::string_view bytes;
  size_t at = 0;
  std::string error;
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<pngSource*>(png_get_io_ptr(png));
  // libpng expects exactly n bytes. png_error does not return, so the copy below never runs past
  // the end, and at never exceeds the size, which keeps the subtraction from wrapping.
  if (src->bytes.size() - src->at < n) png_error(png, "unexpected end of data");
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
}

// An error handler must not return to libpng. The message is copied into the source first, because
// the jump abandons the calls that produced it.
void pngError(png_structp png, png_const_charp msg) {
  static_cast<pngSource*>(png_get_error_ptr(png))->error = msg;
  png_longjmp(png, 1);
}

// An empty handler keeps warnings quiet; without one libpng prints them to stderr.
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

Result<bool> ScanPNGRows(std::string_view bytes, const std::function<bool(const uint8_t*, int64_t)>& visit) {
  if (bytes.size() < kPNGSignature.size() || bytes.substr(0, kPNGSignature.size()) != kPNGSignature) {
    return Unexpected(errors::New("image: unknown format"));
  }
  pngSource src{bytes, 0, ""};
  // src is given here as the error pointer and again below as the read pointer, so both callbacks
  // share one object. It must outlive the read struct.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, pngError, pngWarning);
  if (!png) return Unexpected(errors::New("png: out of memory"));
  png_infop info = png_create_info_struct(png);
  // Declared ahead of setjmp so that it is destroyed normally on the error path; it gets its size
  // once the row length is known.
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
    Result<RGBAImage> img = DecodePNG(bytes);
    if (!img) return Unexpected(img.error());
    for (int64_t y = 0; y < img->Height; ++y) {
      if (visit(&img->RGBA[size_t(y) * size_t(img->Width) * 4], img->Width)) return true;
    }
    return false;
  }
  // Together these turn each colour type into four bytes a pixel: palettes, low bit depths and
  // transparency chunks are expanded, 16-bit samples scaled to 8, grey spread to RGB, and opaque
  // alpha added where there is none.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // Applies the transformations to info. Asked for earlier, the row size would describe the stored
  // format and the buffer could be too small.
  png_read_update_info(png, info);
  const int64_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  row.resize(png_get_rowbytes(png, info));
  bool stopped = false;
  for (uint32_t y = 0; y < height && !stopped; ++y) {
    png_read_row(png, row.data(), nullptr);
    stopped = visit(row.data(), width);
  }
  // Reading ends with the last visited row; later rows, or chunks after the picture, are not
  // checked.
  png_destroy_read_struct(&png, &info, nullptr);
  return stopped;
}

Result<RGBAImage> DecodePNG(std::string_view bytes) {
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
  // The format is set after the header is read and before the size is computed, since
  // PNG_IMAGE_SIZE depends on it: 37×21 RGBA needs 3108 bytes.
  img.format = PNG_FORMAT_RGBA;
  RGBAImage out;
  out.Width = img.width;
  out.Height = img.height;
  out.RGBA.resize(PNG_IMAGE_SIZE(img));
  // A stride of 0 means rows without padding. The call releases libpng's own state when it
  // succeeds, so the normal return needs no free.
  if (!png_image_finish_read(&img, nullptr, out.RGBA.data(), 0, nullptr)) {
    std::string msg = img.message;
    png_image_free(&img);
    return Unexpected(errors::New("png: " + msg));
  }
  return out;
}

Result<std::string> EncodePNG(int64_t width, int64_t height, std::span<const uint8_t> rgba) {
  // Checked before the multiplication below, so negative values never reach the casts and the
  // product stays bounded.
  if (width < 1 || height < 1 || width > kMaxEncodeDimension || height > kMaxEncodeDimension) {
    return Unexpected(errors::New(Sprintf("png: image dimensions %dx%d", width, height)));
  }
  // libpng gets only a pointer to the pixels, so a shorter buffer would be read past its end.
  if (rgba.size() != size_t(width) * size_t(height) * 4) {
    return Unexpected(errors::New(Sprintf("png: %d pixel bytes for %dx%d", int64_t(rgba.size()), width, height)));
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = uint32_t(width);
  img.height = uint32_t(height);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call only measures.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    std::string msg = img.message;
    png_image_free(&img);
    return Unexpected(errors::New("png: " + msg));
  }
  std::string out(size, '\0');
  // size goes in as the capacity of out and comes back as the bytes written, to which out is then
  // trimmed.
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    std::string msg = img.message;
    png_image_free(&img);
    return Unexpected(errors::New("png: " + msg));
  }
  out.resize(size);
  return out;
}

}  // namespace pomex::imaging
