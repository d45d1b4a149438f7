// Extended Data Services packets of line-21 captions (EIA/CEA-608): the programme name and the
// content advisory of the current class, collected from 608 byte pairs of one caption field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pomex::darodirar::analyser {

struct xdsResult {
  std::string title;
  std::string rating;
  bool ok = false;
};

struct eia608XDS {
  int level = 0;                           // the packet now being filled, -1 when none
  std::vector<std::vector<uint8_t>> data;  // one entry per (start code, type) seen

  // One 608 byte pair (parity bits are masked off). ok when it ended a packet that decoded.
  xdsResult feed(uint8_t first, uint8_t second);
  xdsResult decodeAndClear();
  void init();
};

}  // namespace pomex::darodirar::analyser
