/*
 * Turns sub-picture fragments into coloured overlays and paints them on video frames.
 * Reassembler::Push cuts whole units out of the bytes gathered per stream; Decode then runs a
 * unit's control sequences up to a date, expands its two interlaced fields and resolves four
 * colours; Composite blends the result over a copy of a frame. The pending bytes in Reassembler
 * are the state kept between calls, so the fragments of a stream must be pushed in order.
 * Malformed input is reported as ErrInvalidSubpicture with a detail.
 */
#include "dvdvideo/spu/spu.h"

#include <set>

#include "base/format.h"

namespace pomex::dvdvideo::spu {

const Error ErrInvalidSubpicture = errors::New("invalid DVD subpicture");

namespace {

// Tested before anything is read, so the size and command offset fields are known to be present.
constexpr size_t kMinUnit = 10;

// Does no bounds check: callers make sure that at + 1 is inside the view. The uint8_t casts stop
// bytes from 0x80 up being sign-extended where char is signed. Bytes 0x0B 0xB8 give 3000.
uint16_t be16(std::string_view b, size_t at) { return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1])); }

// Carried from one control sequence to the next, so a later sequence changes just what its
// commands set.
struct controlState {
  bool forced = false;
  uint16_t start = 0;
  uint16_t end = 0;
  std::array<uint8_t, 4> colors{};
  std::array<uint8_t, 4> alpha{};
  // x2 and y2 start below x1 and y1, and the field offsets at -1, so Decode can tell that a
  // command never came.
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  int top = -1, bottom = -1;
};

// Runs one sequence, starting after its four-byte header, and writes into st as it goes. The date
// belongs to the sequence and becomes the start or end date when a 0x01 or 0x02 command is met.
Status parseCommands(std::string_view u, size_t pos, uint16_t date, controlState& st) {
  while (pos < u.size()) {
    uint8_t code = uint8_t(u[pos]);
    auto need = [&](size_t n, const char* what) -> Status {
      // n includes the command byte itself, so the display area asks for 7: one code and six bytes
      // of coordinates.
      if (pos + n > u.size()) return Unexpected(Errorf("%w: %s", ErrInvalidSubpicture, what));
      return {};
    };
    switch (code) {
      case 0x00:
        st.forced = true;
        pos += 1;
        break;
      case 0x01:
        st.start = date;
        pos += 1;
        break;
      case 0x02:
        st.end = date;
        pos += 1;
        break;
      case 0x03:
      case 0x04: {
        POMEX_RETURN_IF_ERROR(need(3, code == 0x03 ? "color map" : "alpha map"));
        uint8_t b1 = uint8_t(u[pos + 1]), b2 = uint8_t(u[pos + 2]);
        // The nibbles come highest pixel value first and are reversed here, so that the index is
        // the pixel value: 0x32 0x10 becomes {0, 1, 2, 3}.
        std::array<uint8_t, 4> m{uint8_t(b2 & 0x0F), uint8_t(b2 >> 4), uint8_t(b1 & 0x0F), uint8_t(b1 >> 4)};
        (code == 0x03 ? st.colors : st.alpha) = m;
        pos += 3;
        break;
      }
      case 0x05: {
        POMEX_RETURN_IF_ERROR(need(7, "display area"));
        auto b = [&](size_t i) { return int(uint8_t(u[pos + i])); };
        // Three bytes pack two 12-bit numbers: 0x01 0x40 0x3F gives x1 = 1 * 16 + 4 = 20 and x2 =
        // 0 * 256 + 63 = 63. Both ends are inclusive.
        st.x1 = b(1) * 16 + (b(2) >> 4);
        st.x2 = (b(2) & 0x0F) * 256 + b(3);
        st.y1 = b(4) * 16 + (b(5) >> 4);
        st.y2 = (b(5) & 0x0F) * 256 + b(6);
        pos += 7;
        break;
      }
      case 0x06:
        POMEX_RETURN_IF_ERROR(need(5, "RLE offsets"));
        st.top = be16(u, pos + 1);
        st.bottom = be16(u, pos + 3);
        pos += 5;
        break;
      case 0xFF:
        return {};
      default:
        // An unknown command has no known length, so the next one cannot be found and parsing must
        // stop.
        return Unexpected(Errorf("%w: command 0x%02x", ErrInvalidSubpicture, code));
    }
  }
  return Unexpected(Errorf("%w: unterminated command sequence", ErrInvalidSubpicture));
}

class nibbleReader {
 public:
  // The position counts nibbles: an even one is the high half of a byte, an odd one the low half.
  nibbleReader(std::string_view b, size_t byteOffset) : b_(b), pos_(byteOffset * 2) {}
  Result<int> read() {
    if (pos_ / 2 >= b_.size()) return Unexpected(Errorf("%w: truncated RLE", ErrInvalidSubpicture));
    uint8_t byte = uint8_t(b_[pos_ / 2]);
    int v = (pos_ & 1) ? (byte & 0x0F) : (byte >> 4);
    ++pos_;
    return v;
  }
  // count 0: to the end of the line.
  Result<std::pair<int, int>> run() {
    // A code has one to four nibbles, and small values ask for another. 0xB is complete at once:
    // count 2, colour 3. 0x1 is below 4, so 0x5 is added, and 0x15 gives count 5, colour 1.
    POMEX_ASSIGN_OR_RETURN(int v, read());
    for (int limit : {0x4, 0x10, 0x40}) {
      if (v >= limit) break;
      POMEX_ASSIGN_OR_RETURN(int n, read());
      v = (v << 4) | n;
    }
    return std::pair<int, int>{v >> 2, v & 3};
  }
  // Each line starts on a byte boundary, so a leftover low nibble is skipped.
  void align() { pos_ += pos_ & 1; }

 private:
  std::string_view b_;
  size_t pos_;
};

Status decodeField(std::string_view u, int offset, int width, int height, int parity, std::vector<uint8_t>& px) {
  if (offset <= 3 || size_t(offset) >= u.size())
    return Unexpected(Errorf("%w: RLE offset %d", ErrInvalidSubpicture, offset));
  nibbleReader r(u, size_t(offset));
  for (int y = parity; y < height; y += 2) {
    int x = 0;
    while (x < width) {
      POMEX_ASSIGN_OR_RETURN(auto run, r.run());
      auto [count, color] = run;
      if (count == 0) count = width - x;
      // A longer run would spill into the next line, which belongs to the other field, or past the
      // end of px on the last line.
      if (count > width - x) return Unexpected(Errorf("%w: RLE crosses scanline", ErrInvalidSubpicture));
      std::fill_n(px.begin() + size_t(y) * size_t(width) + size_t(x), size_t(count), uint8_t(color));
      x += count;
    }
    r.align();
  }
  return {};
}

// Takes the whole part of a 16.16 fixed-point value, limited to 0..255.
uint8_t clamp16(int32_t v) {
  if (v < 0) return 0;
  if (v > 16777215) return 255;
  return uint8_t(v >> 16);
}

}  // namespace

Result<std::vector<Packet>> Reassembler::Push(uint8_t streamID, std::string_view bytes) {
  if (streamID < 0x20 || streamID > 0x3F)
    return Unexpected(Errorf("%w: stream id 0x%02x", ErrInvalidSubpicture, streamID));
  std::string& p = pending[streamID - 0x20];
  // Checked before the append, so refused bytes leave the pending data as it was.
  if (p.size() + bytes.size() > kMaxPending) return Unexpected(Errorf("%w: reassembly limit", ErrInvalidSubpicture));
  p.append(bytes);
  std::vector<Packet> out;
  while (p.size() >= 2) {
    size_t size = be16(p, 0);
    // A size below 4 cannot cover the unit's own header, and a size of 0 would erase nothing and
    // loop forever.
    if (size < 4) return Unexpected(Errorf("%w: packet size %d", ErrInvalidSubpicture, size));
    if (p.size() < size) break;
    out.push_back(Packet{streamID, p.substr(0, size)});
    p.erase(0, size);
  }
  return out;
}

NRGBA clutColor(uint32_t entry, uint8_t alpha) {
  int32_t y = int32_t((entry >> 16) & 0xFF), cr = int32_t((entry >> 8) & 0xFF) - 128, cb = int32_t(entry & 0xFF) - 128;
  // 65793 is 0x10101, so y = 255 gives 0xFFFFFF and comes out as exactly 255 after the shift.
  int32_t yy = y * 65793;
  return NRGBA{clamp16(yy + 91881 * cr), clamp16(yy - 22554 * cb - 46802 * cr), clamp16(yy + 116130 * cb), alpha};
}

// Gives the state of the unit at date: sequences dated later are ignored, and bytes after the
// declared size are cut off.
Result<Overlay> Decode(std::string_view unit, uint16_t date, const std::array<uint32_t, 16>& palette) {
  if (unit.size() < kMinUnit) return Unexpected(Errorf("%w: packet length %d", ErrInvalidSubpicture, unit.size()));
  size_t size = be16(unit, 0);
  if (size < 4 || size > unit.size()) return Unexpected(Errorf("%w: declared size %d", ErrInvalidSubpicture, size));
  std::string_view u = unit.substr(0, size);
  size_t first = be16(u, 2);
  if (first < 4 || first > size - 4) return Unexpected(Errorf("%w: command offset %d", ErrInvalidSubpicture, first));
  controlState st;
  std::set<size_t> seen;
  size_t at = first;
  for (int n = 0; n < kMaxControlSequences && seen.insert(at).second; ++n) {
    if (at + 4 > size) return Unexpected(Errorf("%w: control block", ErrInvalidSubpicture));
    uint16_t seqDate = be16(u, at);
    // The walk ends at the first later sequence, which relies on the chain being in date order.
    if (seqDate > date) break;
    POMEX_RETURN_IF_ERROR(parseCommands(u, at + 4, seqDate, st));
    size_t next = be16(u, at + 2);
    // The last sequence points to itself. This is tested after its commands have run, and before
    // the check that demands a growing offset.
    if (next == at) break;
    if (next < first || next <= at || next + 4 > size) {
      return Unexpected(Errorf("%w: next control offset %d", ErrInvalidSubpicture, next));
    }
    at = next;
  }
  if (st.top < 0 || st.bottom < 0 || st.x2 < st.x1 || st.y2 < st.y1) {
    return Unexpected(Errorf("%w: incomplete display state", ErrInvalidSubpicture));
  }
  int w = st.x2 - st.x1 + 1, h = st.y2 - st.y1 + 1;
  if (w < 1 || w > kMaxDimension || h < 1 || h > kMaxDimension) {
    return Unexpected(Errorf("%w: overlay dimensions %dx%d", ErrInvalidSubpicture, w, h));
  }
  Overlay o;
  o.Pixels.assign(size_t(w) * size_t(h), 0);
  POMEX_RETURN_IF_ERROR(decodeField(u, st.top, w, h, 0, o.Pixels));
  // A one-line overlay has no odd lines, so its bottom offset is not even checked.
  if (h > 1) POMEX_RETURN_IF_ERROR(decodeField(u, st.bottom, w, h, 1, o.Pixels));
  o.Bounds = Rect{st.x1, st.y1, st.x2 + 1, st.y2 + 1};
  o.Stride = w;
  o.ColorMap = st.colors;
  o.Alpha = st.alpha;
  o.StartDate = st.start;
  o.EndDate = st.end;
  o.Menu = st.forced;
  // A contrast of 0..15 times 17 spans 0..255 exactly. The colour map holds nibbles, so the index
  // stays below 16.
  for (size_t i = 0; i < 4; ++i) o.Palette[i] = clutColor(palette[o.ColorMap[i]], uint8_t(o.Alpha[i] * 17));
  return o;
}

// Blends with straight, not premultiplied, alpha. It does not check x and y; Composite clips
// before calling.
void blendNRGBA(imaging::RGBAImage& img, int x, int y, NRGBA c) {
  uint8_t* p = img.RGBA.data() + (size_t(y) * size_t(img.Width) + size_t(x)) * 4;
  if (c.A == 0) return;
  if (c.A == 255) {
    p[0] = c.R, p[1] = c.G, p[2] = c.B, p[3] = 255;
    return;
  }
  // h is the share of the old pixel that still shows. oa cannot be 0, as a is at least 1 here.
  // Alpha 136 white over opaque black: h = 119, oa = 255, each colour 136.
  uint32_t a = c.A, h = ((255 - a) * p[3]) / 255, oa = a + h;
  p[0] = uint8_t((c.R * a + p[0] * h) / oa);
  p[1] = uint8_t((c.G * a + p[1] * h) / oa);
  p[2] = uint8_t((c.B * a + p[2] * h) / oa);
  p[3] = uint8_t(oa);
}

imaging::RGBAImage Composite(const imaging::RGBAImage& frame, const Overlay& o, const std::optional<Highlight>& hl,
                             const std::array<uint32_t, 16>& palette) {
  imaging::RGBAImage out = frame;
  // Clips to the frame, since an overlay may reach beyond it.
  int x0 = std::max(o.Bounds.MinX, 0), y0 = std::max(o.Bounds.MinY, 0);
  int x1 = std::min<int64_t>(o.Bounds.MaxX, frame.Width), y1 = std::min<int64_t>(o.Bounds.MaxY, frame.Height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      uint8_t v = o.Pixels[size_t(y - o.Bounds.MinY) * size_t(o.Stride) + size_t(x - o.Bounds.MinX)] & 3;
      NRGBA c = o.Palette[v];
      if (hl && hl->Bounds.Contains(x, y)) {
        // The high 16 bits hold colour indexes and the low 16 contrasts, four bits per pixel
        // value. For value 1, 0x003000F0 gives entry 3 and contrast 15. A contrast of 0 hides the
        // pixel even where the overlay's own colour would show.
        c = clutColor(palette[(hl->Palette >> (4 * v + 16)) & 0x0F], uint8_t(((hl->Palette >> (4 * v)) & 0x0F) * 17));
      }
      blendNRGBA(out, x, y, c);
    }
  }
  return out;
}

}  // namespace pomex::dvdvideo::spu
