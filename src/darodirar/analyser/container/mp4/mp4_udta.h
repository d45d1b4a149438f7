// User data (udta) of the movie and of a track: iTunes-style metadata items, Nero chapters and
// the track name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/container/mp4/mp4_info.h"

namespace pomex::darodirar::analyser {

// "Title", "Album", "Comment", those present, in that order.
std::vector<Field> parseMP4UserMetadata(std::span<const uint8_t> udta);
// The cover item when it is no JPEG or PNG image.
std::vector<jsonKV> parseMP4UnknownUserMetadata(std::span<const uint8_t> udta);
std::string parseMP4WritingApp(std::span<const uint8_t> udta);
std::string parseMP4Description(std::span<const uint8_t> udta);
// The chapters of the first chpl child.
std::vector<mp4Chapter> parseMP4Chpl(std::span<const uint8_t> udta);
std::vector<mp4Chapter> parseMP4ChplPayload(std::span<const uint8_t> payload);
std::string parseMP4TrackName(std::span<const uint8_t> udta);

}  // namespace pomex::darodirar::analyser
