/*
 * Builds a DVD sub-picture unit in memory: a four-byte header, the run-length coded even lines,
 * the odd lines, then one or two control sequences. BuildSubpicture checks the spec, codes both
 * fields through EncodeSubpictureField, and patches sizes and offsets into zero placeholders once
 * the positions are known.
 */
#include "testing/dvd_subpicture_writer.h"

#include <stdexcept>

namespace pomex::testing {

namespace {

// The longest run a code carries; longer runs are split.
constexpr int kMaxRun = 255;

class nibbleWriter {
 public:
  // While half_ is set, the last byte has its high nibble filled and its low nibble still zero;
  // Align can therefore pad a line by just clearing the flag.
  void Put(uint8_t nibble) {
    if (half_) {
      out_.back() |= nibble & 0x0F;
    } else {
      out_.push_back(uint8_t(nibble << 4));
    }
    half_ = !half_;
  }
  // A run code of `nibbles` nibbles holding value.
  void Code(uint32_t value, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) Put(uint8_t(value >> (4 * i)));
  }
  void Align() { half_ = false; }
  Bytes& bytes() { return out_; }

 private:
  Bytes out_;
  bool half_ = false;
};

// Picks the shortest code for a count of 1 to 255. Five pixels of colour 2 give 5 << 2 | 2 = 0x16,
// two nibbles; twenty of colour 1 give 0x051, three, whose leading zero tells a reader the length.
void putRun(nibbleWriter& w, int count, uint8_t colour) {
  const uint32_t value = uint32_t(count) << 2 | (colour & 3);
  if (count < 4) {
    w.Code(value, 1);
  } else if (count < 16) {
    w.Code(value, 2);
  } else if (count < 64) {
    w.Code(value, 3);
  } else {
    w.Code(value, 4);
  }
}

class spuWriter : public ByteAppender<spuWriter> {
 public:
  Bytes& buf() { return buf_; }
};

void patch16(Bytes& b, size_t at, size_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

}  // namespace

Bytes EncodeSubpictureField(const std::vector<uint8_t>& pixels, int width, int height, int firstLine) {
  nibbleWriter w;
  for (int y = firstLine; y < height; y += 2) {
    int x = 0;
    while (x < width) {
      const uint8_t colour = pixels[size_t(y) * size_t(width) + size_t(x)];
      int run = 1;
      while (x + run < width && pixels[size_t(y) * size_t(width) + size_t(x + run)] == colour) ++run;
      // Only a run that reaches the line's end can use the fill code. A run of 300 inside a line
      // is split into 255 and 45.
      if (x + run == width && run > kMaxRun) {
        w.Code(colour & 3, 4);  // count 0: to the end of the line
        x = width;
        break;
      }
      run = std::min(run, kMaxRun);
      putRun(w, run, colour);
      x += run;
    }
    w.Align();
  }
  return w.bytes();
}

Bytes BuildSubpicture(const SubpictureSpec& spec) {
  if (spec.Width < 1 || spec.Height < 1 || spec.Pixels.size() != size_t(spec.Width) * size_t(spec.Height)) {
    throw std::invalid_argument("subpicture writer: pixels do not match the size");
  }
  for (uint8_t p : spec.Pixels) {
    if (p > 3) throw std::invalid_argument("subpicture writer: pixel value above 3");
  }
  const Bytes top = EncodeSubpictureField(spec.Pixels, spec.Width, spec.Height, 0);
  const Bytes bottom = EncodeSubpictureField(spec.Pixels, spec.Width, spec.Height, 1);
  spuWriter w;
  w.U16(0).U16(0);
  const size_t topAt = w.size();
  w.Append(top);
  const size_t bottomAt = w.size();
  w.Append(bottom);

  const size_t first = w.size();
  patch16(w.buf(), 2, first);
  const int x2 = spec.X + spec.Width - 1;
  const int y2 = spec.Y + spec.Height - 1;
  w.U16(spec.StartDate).U16(0);
  if (spec.Forced) w.U8(0x00);
  w.U8(0x01);
  w.U8(0x03)
      .U8(uint8_t(spec.Colors[3] << 4 | (spec.Colors[2] & 0x0F)))
      .U8(uint8_t(spec.Colors[1] << 4 | (spec.Colors[0] & 0x0F)));
  w.U8(0x04)
      .U8(uint8_t(spec.Contrasts[3] << 4 | (spec.Contrasts[2] & 0x0F)))
      .U8(uint8_t(spec.Contrasts[1] << 4 | (spec.Contrasts[0] & 0x0F)));
  // Two 12-bit inclusive coordinates share three bytes: 100 and 400 become 06 41 90.
  w.U8(0x05).U8(spec.X >> 4).U8((spec.X & 0x0F) << 4 | (x2 >> 8)).U8(x2 & 0xFF);
  w.U8(spec.Y >> 4).U8((spec.Y & 0x0F) << 4 | (y2 >> 8)).U8(y2 & 0xFF);
  w.U8(0x06).U16(topAt).U16(bottomAt);
  w.U8(0xFF);
  // The last sequence points at itself, which marks the end of the chain.
  size_t next = first;
  if (spec.StopDate) {
    next = w.size();
    w.U16(*spec.StopDate).U16(next).U8(0x02).U8(0xFF);
  }
  patch16(w.buf(), first + 2, next);
  // The offsets written earlier are all smaller than the total size, so this one check covers
  // every 16-bit field.
  if (w.size() > 0xFFFF) throw std::invalid_argument("subpicture writer: unit above 65,535 bytes");
  patch16(w.buf(), 0, w.size());
  return w.bytes();
}

}  // namespace pomex::testing
