/*
 * Checks that the PIDs of a program map come back in table order, on transport streams built in
 * memory. Each test writes a program association table and hand-numbered map sections, saves the
 * bytes to a temporary folder and hands the file to DetectPMTStreamOrder, which answers with the
 * PIDs and whether a usable table was found.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "bdinfo/bdrom/records.h"
#include "testing/mpegts_writer.h"
#include "testing/temp_dir.h"

namespace pomex::bdinfo {
namespace {

namespace tk = pomex::testing;

FileInfoPtr writeTS(const tk::TempDir& dir, const tk::Bytes& b) {
  const auto path = dir.Path() / "00001.m2ts";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return *NewDiskFileSystem()->GetFileInfo(path.string());
}

// Overwrites the section number and the last section number of a finished section, so that a table
// can be spread over several sections or left incomplete.
tk::Bytes pmtSection(uint8_t number, uint8_t last, const std::vector<tk::TsStreamEntry>& streams) {
  tk::Bytes s = tk::PmtSection(1, 0x1001, streams);
  s[6] = number;
  s[7] = last;
  return s;  // the CRC no longer holds: it is not checked
}

TEST(ProgramMap, OrderFromThePMT) {
  struct testCase {
    const char* name;
    std::vector<tk::TsProgramEntry> programs;
    std::vector<std::vector<tk::TsStreamEntry>> sections;  // numbered 0..n-1, last n-1
    std::vector<uint16_t> want;
    bool m2ts;
  };
  // In the first case the map of program 1 is wanted although program 2 stands before it in the
  // association table; in the last, 0x1100 comes in both sections and keeps its first place.
  const std::vector<testCase> cases = {
      {"program 1 among others",
       {{0, 0x10}, {2, 0x200}, {1, 0x100}},
       {{{0x1B, 0x1011}, {0x81, 0x1100}, {0x90, 0x1200}}},
       {0x1011, 0x1100, 0x1200},
       true},
      {"first non-network program",
       {{0, 0x10}, {3, 0x100}},
       {{{0x24, 0x1011}, {0x83, 0x1100}}},
       {0x1011, 0x1100},
       false},
      {"stream types no report names keep their place",
       {{1, 0x100}},
       {{{0x1B, 0x1011}, {0x05, 0x1300}, {0xA1, 0x1A00}, {0x81, 0x1100}}},
       {0x1011, 0x1300, 0x1A00, 0x1100},
       true},
      {"two sections, a repeated PID",
       {{1, 0x100}},
       {{{0x1B, 0x1011}, {0x81, 0x1100}}, {{0x81, 0x1100}, {0x90, 0x1200}}},
       {0x1011, 0x1100, 0x1200},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tk::TsWriter w({.m2ts = c.m2ts});
    w.Section(0, tk::PatSection(1, c.programs));
    for (size_t i = 0; i < c.sections.size(); ++i) {
      // Map sections go to PID 0x100 whatever the case, so picking the program at 0x200 would find
      // nothing.
      w.Section(0x100, pmtSection(uint8_t(i), uint8_t(c.sections.size() - 1), c.sections[i]));
    }
    for (int i = 0; i < 4; ++i) w.Packet({.pid = 0x1FFF, .payload = tk::Bytes(184, 0xFF)});
    tk::TempDir dir;
    auto [pids, found] = DetectPMTStreamOrder(writeTS(dir, w.bytes()), Context::Background());
    EXPECT_TRUE(found);
    EXPECT_EQ(pids, c.want);
  }
}

TEST(ProgramMap, IncompleteOrEmptyIsNotFound) {
  tk::TsWriter w({.m2ts = true});
  w.Section(0, tk::PatSection(1, {{1, 0x100}}));
  w.Section(0x100, pmtSection(0, 1, {{0x1B, 0x1011}}));  // section 1 never comes
  for (int i = 0; i < 4; ++i) w.Packet({.pid = 0x1FFF, .payload = tk::Bytes(184, 0xFF)});
  tk::TempDir dir;
  EXPECT_FALSE(DetectPMTStreamOrder(writeTS(dir, w.bytes()), Context::Background()).second);
  tk::TsWriter e({.m2ts = true});
  e.Section(0, tk::PatSection(1, {{1, 0x100}}));
  // A complete table without entries counts as not found, just like the unfinished one above.
  e.Section(0x100, pmtSection(0, 0, {}));
  EXPECT_FALSE(DetectPMTStreamOrder(writeTS(dir, e.bytes()), Context::Background()).second);
}

}  // namespace
}  // namespace pomex::bdinfo
