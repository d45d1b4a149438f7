// Colour description of a visual sample entry: what the codec configuration says (the stream
// side) merged with the entry's colr box (the container side), each value with its source.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_facts.h"

namespace pomex::darodirar::analyser {

std::string mp4ColorPrimariesName(uint16_t code);
std::string mp4TransferName(uint16_t code);
std::string mp4MatrixName(uint16_t code);

void applyMP4ColorFacts(canonicalStructuredFacts& facts, std::string_view source, std::string_view primaries,
                        std::string_view transfer, std::string_view matrix, std::string_view range, bool hasRange);
void mergeMP4ContainerColorFact(canonicalStructuredFacts& facts, std::string_view key, std::string_view value);
// entry: the whole sample entry, from its size field.
void applyMP4ContainerColor(std::span<const uint8_t> entry, canonicalStructuredFacts& facts);
// Mirrors the colour values into the text fields, and a stream value a container value replaced
// into a field of its own.
void applyMP4ContainerColorText(std::vector<Field>& fields, const canonicalStructuredFacts& facts);

}  // namespace pomex::darodirar::analyser
