/*
 * Runs a table of names and paths through NormalizePlaylistName and compares the canonical names
 * that come out.
 */
#include "discparse/playlist.h"

#include <gtest/gtest.h>

namespace pomex::discparse {
namespace {

TEST(NormalizePlaylistNameTest, Table) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // ".mpls" has five characters, one over the bare-name limit, so it counts as already having the
  // extension, while "MPLS" gets one added.
  const Case cases[] = {
      {"00800.mpls", "00800.MPLS"},
      {"00800", "00800.MPLS"},
      {"BDMV\\PLAYLIST\\00800.mpls", "00800.MPLS"},
      {"BDMV/PLAYLIST/00800.MPLS", "00800.MPLS"},
      {"  00001.MPLS \n", "00001.MPLS"},
      {"/disc/BDMV/PLAYLIST/ 00042.mPlS ", "00042.MPLS"},
      {"", ""},
      {"   ", ""},
      {"BDMV/PLAYLIST/", ""},
      {"BDMV/PLAYLIST/  ", ""},
      // Too short to carry a name before the extension.
      {"MPLS", "MPLS.MPLS"},
      {".mpls", ".MPLS"},
      {"00800.m2ts", "00800.M2TS.MPLS"},
      {"abc", "ABC.MPLS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizePlaylistName(c.in), c.want) << "input: \"" << c.in << "\"";
  }
}

}  // namespace
}  // namespace pomex::discparse
