// GOP structure (M, N) inferred from the picture types of the first pictures of an H.264
// stream, and the names of H.264 encoders that sign the stream in plain text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/h264_sps.h"

namespace pomex::darodirar::analyser {

// Picture types, one letter per counted picture in decoding order: 'K' IDR, 'I', 'P', 'B'.
struct h264GOP {
  int64_t M = 0;
  int64_t N = 0;
  bool ok = false;
};

// Over a whole Annex B buffer: at most 256 pictures, no SPS, no delimiter rule. The last unit,
// which no start code ends, is not examined.
h264GOP inferH264GOP(std::span<const uint8_t> data);

// The streaming form: appends the types of the pictures in carry + chunk to pics (at most limit
// of them) and leaves the unfinished bytes in carry. With seen_aud and need_slice given, only
// the first counted picture of each access unit is taken once a delimiter was met.
void appendH264PictureTypes(std::string& pics, std::vector<uint8_t>& carry, std::span<const uint8_t> chunk,
                            int64_t limit, const h264SPSInfo* sps, bool* seen_aud, bool* need_slice);

// Whether a slice starts a picture: the second field of a field pair does not.
bool h264CountSliceForGOP(std::span<const uint8_t> nal, uint8_t nal_type, const h264SPSInfo* sps);
char h264SlicePictureType(std::span<const uint8_t> nal, uint8_t nal_type);

h264GOP inferH264GOPFromPics(std::string_view pics);

// The "Format settings, GOP" value of an inferred structure, "M=3, N=24"; empty when none was.
std::string formatH264GOPSetting(const h264GOP& gop);

struct h264GOPMode {
  int64_t mode = 0;
  int64_t support = 0;
  int64_t total = 0;
};
// The most frequent distance (1 to max_distance) between occurrences of letter; ties to the larger.
h264GOPMode inferH264GOPNModeWithSupport(std::string_view pics, char letter, int64_t max_distance);
// That distance when it occurs at least three times and makes up half of all; else 0.
int64_t inferH264GOPNModeConfident(std::string_view pics, char letter, int64_t max_distance);

// "Zencoder Video Encoding System", the BiliBili encoder text, or "".
std::string findH264WritingLibrary(std::span<const uint8_t> data);
std::string findBiliBiliH264Encoder(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
