/*
 * Infers the GOP structure of an H.264 stream from the order of its picture types, and finds
 * encoder names written as plain text in the data. Bytes are first reduced to a string with one
 * letter per counted picture; M and N then come from the distances between letters in it. The
 * reduction can run chunk by chunk: its state lives with the caller, who must pass the same
 * letters, carry and flags to each call in stream order.
 */
#include "darodirar/analyser/codec/h264_gop.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "base/strings.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/parser_seams.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr int64_t kGOPWholeBufferLimit = 256;
constexpr size_t kGOPMinPictures = 16;
constexpr int64_t kGOPMaxN = 64;
constexpr int64_t kGOPMaxM = 32;
constexpr int64_t kGOPMinSupport = 3;
constexpr uint8_t kGOPNALTypeMask = 0x1F;
constexpr uint8_t kGOPAUD = 9;

std::string_view gopBytesAsText(std::span<const uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

// Without an SPS both fields of a pair add a letter, so distances in a field-coded stream count
// fields.
h264GOP inferH264GOP(std::span<const uint8_t> data) {
  std::string pics;
  std::vector<uint8_t> carry;
  appendH264PictureTypes(pics, carry, data, kGOPWholeBufferLimit, nullptr, nullptr, nullptr);
  return inferH264GOPFromPics(pics);
}

void appendH264PictureTypes(std::string& pics, std::vector<uint8_t>& carry, std::span<const uint8_t> chunk,
                            int64_t limit, const h264SPSInfo* sps, bool* seen_aud, bool* need_slice) {
  // Leaves carry untouched, so a chunk offered after the limit is not kept. Clear both pics and
  // carry before starting another stream.
  if (limit < 1 || static_cast<int64_t>(pics.size()) >= limit || chunk.empty()) return;
  std::vector<uint8_t> buf;
  // Joining the carry with the chunk lets a start code or unit split between calls be found whole.
  // The copy also allows carry to be overwritten at the end while data still views buf.
  buf.reserve(carry.size() + chunk.size());
  buf.insert(buf.end(), carry.begin(), carry.end());
  buf.insert(buf.end(), chunk.begin(), chunk.end());
  const std::span<const uint8_t> data(buf);
  annexBStartCode cur = findAnnexBStartCode(data, 0);
  if (cur.index < 0) {
    // Three bytes are the most that a cut start code can leave: 00 00 00 of a four-byte code, or a
    // three-byte code still waiting for its payload.
    constexpr size_t kKeep = 3;
    carry.assign(buf.size() > kKeep ? buf.end() - kKeep : buf.begin(), buf.end());
    return;
  }
  const bool flags = seen_aud != nullptr && need_slice != nullptr;
  while (static_cast<int64_t>(pics.size()) < limit) {
    const int64_t begin = cur.index + cur.length;
    if (begin >= static_cast<int64_t>(data.size())) break;
    const annexBStartCode next = findAnnexBStartCode(data, begin);
    // No start code ends this unit yet, so it stays in the carry until a later chunk brings one.
    if (next.index < 0) break;
    const auto nal = data.subspan(static_cast<size_t>(begin), static_cast<size_t>(next.index - begin));
    // Must come before the checks below: their continue would otherwise meet the same unit
    // forever. It also keeps finished units out of the carry, so none is counted twice.
    cur = next;
    if (nal.empty() || (nal[0] & 0x80) != 0) continue;
    const uint8_t type = nal[0] & kGOPNALTypeMask;
    if (type == kGOPAUD) {
      if (flags) *seen_aud = *need_slice = true;
      continue;
    }
    if (type != 1 && type != 5) continue;
    // Once delimiters are in use, slices after the counted one are skipped until the next
    // delimiter sets need_slice again.
    if (flags && *seen_aud && !*need_slice) continue;
    const h264FirstMB first = h264FirstMBInSlice(nal);
    // A picture cut into slices at macroblocks 0, 120, 240 and 360 adds one letter, for the slice
    // at 0. A slice rejected here leaves need_slice set, so a later one can still stand for the
    // access unit.
    if (!first.ok || first.value != 0 || !h264CountSliceForGOP(nal, type, sps)) continue;
    pics.push_back(h264SlicePictureType(nal, type));
    if (flags && *seen_aud) *need_slice = false;
  }
  carry.assign(buf.begin() + cur.index, buf.end());
}

// Reads the slice header up to the field flags. Whenever the header cannot be read that far, the
// slice counts, so damage never hides a picture here.
bool h264CountSliceForGOP(std::span<const uint8_t> nal, uint8_t nal_type, const h264SPSInfo* sps) {
  (void)nal_type;
  if (sps == nullptr || sps->FrameMbsOnly) return true;
  const std::vector<uint8_t> rbsp = nalToRBSP(nal);
  if (rbsp.empty()) return true;
  bitReader br(rbsp);
  for (int i = 0; i < 3; ++i) {  // first_mb_in_slice, slice_type, pic_parameter_set_id
    if (!br.readUEWithOk().ok) return true;
  }
  if (sps->SeparateColourPlane && br.readBitsValue(2) == kBitReaderEnd) return true;
  const int64_t frame_num_bits = sps->Log2MaxFrameNumMinus4 + 4;
  constexpr int64_t kMaxFrameNumBits = 32;
  // Checked before the cast to uint8_t, which would turn a width of 260 into 4.
  if (frame_num_bits > kMaxFrameNumBits) return true;
  if (br.readBitsValue(static_cast<uint8_t>(frame_num_bits)) == kBitReaderEnd) return true;
  const uint64_t field_pic = br.readBitsValue(1);
  if (field_pic != 1) return true;
  const uint64_t bottom = br.readBitsValue(1);
  if (bottom == kBitReaderEnd) return true;
  // A pair has one bottom field, so dropping it leaves one letter per pair whichever field comes
  // first.
  return bottom == 0;
}

char h264SlicePictureType(std::span<const uint8_t> nal, uint8_t nal_type) {
  if (nal_type == 5) return 'K';
  const std::vector<uint8_t> rbsp = nalToRBSP(nal);
  if (rbsp.empty()) return 'P';
  bitReader br(rbsp);
  br.readUEWithOk();
  const bitReader::ueResult slice_type = br.readUEWithOk();
  if (!slice_type.ok) return 'P';
  switch (slice_type.value % 5) {
    case 1: return 'B';
    case 2: return 'I';
    default: return 'P';
  }
}

h264GOPMode inferH264GOPNModeWithSupport(std::string_view pics, char letter, int64_t max_distance) {
  std::map<int64_t, int64_t> counts;
  int64_t last = -1;
  int64_t total = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(pics.size()); ++i) {
    if (pics[static_cast<size_t>(i)] != letter) continue;
    if (last >= 0) {
      const int64_t d = i - last;
      if (d >= 1 && d <= max_distance) {
        ++counts[d];
        ++total;
      }
    }
    // Moves on even when the distance was too large, so distances always join neighbouring
    // occurrences. Those beyond the maximum are missing from total too: with distances 12 and 24
    // three times each and a maximum of 20, total is 3.
    last = i;
  }
  h264GOPMode out;
  out.total = total;
  for (const auto& [d, n] : counts) {  // ascending: ">=" gives ties to the larger distance
    if (n >= out.support) {
      out.mode = d;
      out.support = n;
    }
  }
  return out;
}

int64_t inferH264GOPNModeConfident(std::string_view pics, char letter, int64_t max_distance) {
  const h264GOPMode m = inferH264GOPNModeWithSupport(pics, letter, max_distance);
  // Doubling avoids a rounded half: 3 of 6 passes, 3 of 7 does not. Three distances need at least
  // four occurrences of the letter.
  if (m.mode > 0 && m.support >= kGOPMinSupport && 2 * m.support >= m.total) return m.mode;
  return 0;
}

h264GOP inferH264GOPFromPics(std::string_view pics) {
  if (pics.size() < kGOPMinPictures) return {};
  int64_t n = inferH264GOPNModeConfident(pics, 'K', kGOPMaxN);
  if (n == 0) n = inferH264GOPNModeConfident(pics, 'I', kGOPMaxN);
  std::map<int64_t, int64_t> counts;
  int64_t last = -1;
  for (int64_t i = 0; i < static_cast<int64_t>(pics.size()); ++i) {
    const char c = pics[static_cast<size_t>(i)];
    // B pictures are passed over, so KBBP gives a distance of 3. Unlike N, M needs no minimum
    // support.
    if (c != 'I' && c != 'K' && c != 'P') continue;
    if (last >= 0 && i - last >= 1 && i - last <= kGOPMaxM) ++counts[i - last];
    last = i;
  }
  int64_t m = 0;
  int64_t best = 0;
  for (const auto& [d, count] : counts) {  // ascending: ">" keeps the smaller distance of a tie
    if (count > best) {
      m = d;
      best = count;
    }
  }
  if (m <= 0 || n <= 0) return {};
  return {m, n, true};
}

std::string findBiliBiliH264Encoder(std::span<const uint8_t> data) {
  constexpr std::string_view kSignature = "BiliBili H264 Encoder";
  constexpr size_t kMaxText = 128;
  const std::string_view text = gopBytesAsText(data);
  const size_t at = text.find(kSignature);
  if (at == std::string_view::npos) return {};
  size_t end = at;
  while (end < text.size() && end - at < kMaxText && text[end] >= 0x20 && text[end] <= 0x7E) ++end;
  const std::string_view found = strings::TrimSpace(text.substr(at, end - at));
  // The bare signature with nothing after it names no version and counts as not found.
  if (found == kSignature) return {};
  return std::string(found);
}

std::string findH264WritingLibrary(std::span<const uint8_t> data) {
  constexpr std::string_view kZencoder = "Zencoder Video Encoding System";
  // Searched through the whole buffer first, so it wins even when the other signature stands
  // earlier.
  if (gopBytesAsText(data).find(kZencoder) != std::string_view::npos) return std::string(kZencoder);
  return findBiliBiliH264Encoder(data);
}

std::string formatH264GOPSetting(const h264GOP& gop) {
  if (!gop.ok) return {};
  return "M=" + std::to_string(gop.M) + ", N=" + std::to_string(gop.N);
}

}  // namespace pomex::darodirar::analyser
