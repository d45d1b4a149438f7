// Writes a title-set information file for dvd.sh:
//   analyse-ifo FILE ascending|descending|overlapping TITLES PARTS CHAINS PROGRAMS
// TITLES titles of PARTS parts each over CHAINS chains of PROGRAMS programs, the list offsets in
// the given order (see the test kit's IfoTitleSetOfShape). Kept apart from the analyser's
// harness, so that its start-up loads none of the test kit.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "testing/ifo_builder.h"

namespace tk = pomex::testing;

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: analyse-ifo FILE ascending|descending|overlapping TITLES PARTS CHAINS PROGRAMS\n");
    return 2;
  }
  const std::string_view order = argv[2];
  tk::IfoTitleTableShape shape;
  if (order == "descending") {
    shape.order = tk::IfoTitleOrder::Descending;
  } else if (order == "overlapping") {
    shape.order = tk::IfoTitleOrder::Overlapping;
  } else if (order != "ascending") {
    std::fprintf(stderr, "analyse-ifo: unknown order %s\n", argv[2]);
    return 2;
  }
  shape.titles = std::stoi(argv[3]);
  shape.parts = std::stoi(argv[4]);
  shape.chains = std::stoi(argv[5]);
  shape.programs = std::stoi(argv[6]);
  const tk::Bytes b = tk::BuildVTSI(tk::IfoTitleSetOfShape(shape));
  std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return 0;
}
