// Chapters: editions of chapter atoms, and one Menu stream per edition.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

struct matroskaChapter {
  // Whole milliseconds.
  int64_t startMs = 0;
  // May be empty; labels then use the chapter's place in its edition.
  std::string name;
  // Empty when no language was given or it was undetermined.
  std::string lang;
};
using matroskaEdition = std::vector<matroskaChapter>;

std::vector<matroskaEdition> parseMatroskaChapterEditions(std::span<const uint8_t> payload);
matroskaEdition parseMatroskaEditionEntry(std::span<const uint8_t> payload);
// ok tells a chapter that starts at 0 from one whose start time was missing or unreadable;
// parseMatroskaEditionEntry keeps only atoms with ok set.
struct matroskaChapterAtom {
  matroskaChapter chapter;
  bool ok = false;
};
matroskaChapterAtom parseMatroskaChapterAtom(std::span<const uint8_t> payload);
std::string formatMatroskaChapterTimeMs(int64_t ms);
structuredNode matroskaMenuExtraNode(const matroskaEdition& chapters);
void appendMatroskaChapterMenus(std::vector<Stream>* streams, const std::vector<matroskaEdition>& editions);

}  // namespace pomex::darodirar::analyser
