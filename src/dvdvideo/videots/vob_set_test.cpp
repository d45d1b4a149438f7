/*
 * Checks that several VOB files read as one run of sectors, that absent or unsuitable files are
 * refused, and that file names are parsed and built correctly. The set tests write sectors that
 * carry their own number, so the bytes read back tell which file and place they came from.
 */
#include "dvdvideo/videots/vob_set.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "dvdvideo/videots/names.h"
#include "testing/temp_dir.h"

namespace pomex::dvdvideo::videots {
namespace {

namespace fs = std::filesystem;

// Sectors numbered across the whole set, so that a read at the wrong file shows.
std::string numberedSectors(uint32_t first, uint32_t count) {
  // Byte 0 holds the high part of the number and the other bytes the low part: sector 300 is a 1
  // followed by 44s. This is why the tests look at byte 1.
  std::string s;
  for (uint32_t lba = first; lba < first + count; ++lba) {
    std::string sector(size_t(kSectorSize), char(lba & 0xFF));
    sector[0] = char(lba >> 8);
    s += sector;
  }
  return s;
}

TEST(VOBSetTest, TitleVOBsFormOneAddressSpaceInPartOrder) {
  pomex::testing::TempDir dir;
  // Only the first two files belong to the titles of set 2. Part 0 is its menu, 03 is another set,
  // and a two-digit part matches no name that is looked up. The later part is written first and in
  // lower case, so the order has to come from the part number.
  dir.WriteFile("vts_02_2.vob", numberedSectors(3, 2));
  dir.WriteFile("VTS_02_1.VOB", numberedSectors(0, 3));
  dir.WriteFile("VTS_02_0.VOB", numberedSectors(100, 1));
  dir.WriteFile("VTS_03_1.VOB", numberedSectors(200, 1));
  dir.WriteFile("VTS_02_10.VOB", numberedSectors(300, 1));
  Result<Folder> f = Folder::Open(dir.Path().string());
  ASSERT_TRUE(f);
  Result<VOBSet> set = VOBSet::OpenTitle(*f, 2);
  ASSERT_TRUE(set) << set.error().Message();
  EXPECT_EQ(set->Size(), 5 * kSectorSize);
  ASSERT_EQ(set->Names().size(), 2u);
  EXPECT_EQ(fs::path(set->Names()[1]).filename(), "vts_02_2.vob");

  std::string got;
  ASSERT_TRUE(set->AppendSectors(2, 2, got));  // the last sector of part 1, the first of part 2
  EXPECT_EQ(got, numberedSectors(2, 2));
  std::array<uint8_t, kSectorSize> one{};
  EXPECT_EQ(*set->ReadSector(4, one), size_t(kSectorSize));
  EXPECT_EQ(one[1], 4);
  // Sector 5 is the first past the end. ReadSector reports 0 bytes there, while AppendSectors and
  // Locate fail on a range that reaches it.
  EXPECT_EQ(*set->ReadSector(5, one), 0u);
  EXPECT_FALSE(set->AppendSectors(4, 2, got));
  EXPECT_EQ(got.size(), size_t(2 * kSectorSize));  // a failed append leaves out as it was

  // The same sectors as pieces of the files, for a reader that opens the files itself.
  auto pieces = set->Locate(2, 2);
  ASSERT_TRUE(pieces) << pieces.error().Message();
  ASSERT_EQ(pieces->size(), 2u);
  EXPECT_EQ(fs::path((*pieces)[0].Path).filename(), "VTS_02_1.VOB");
  EXPECT_EQ((*pieces)[0].Offset, 2 * kSectorSize);
  EXPECT_EQ((*pieces)[0].Length, kSectorSize);
  EXPECT_EQ(fs::path((*pieces)[1].Path).filename(), "vts_02_2.vob");
  EXPECT_EQ((*pieces)[1].Offset, 0);
  EXPECT_EQ((*pieces)[1].Length, kSectorSize);
  // Sectors 3 and 4 both lie in part 2, hence a single piece.
  EXPECT_EQ(set->Locate(3, 2)->size(), 1u);
  EXPECT_FALSE(set->Locate(4, 2));

  Result<VOBSet> menu = VOBSet::OpenMenu(*f, 2);
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menu->ReadSector(0, one));
  // The menu VOB has an address space of its own, so the sector written with number 100 is found
  // at lba 0.
  EXPECT_EQ(one[1], 100);
}

TEST(VOBSetTest, MissingSetsAndLinksAreRefused) {
  pomex::testing::TempDir dir;
  dir.WriteFile("VTS_01_1.VOB", numberedSectors(0, 1));
  // Part 1 is a regular file and would open, yet the link under part 2 makes the whole title set
  // fail.
  fs::create_symlink(dir.Join("VTS_01_1.VOB"), dir.Join("VTS_01_2.VOB"));
  fs::create_symlink(dir.Join("VTS_01_1.VOB"), dir.Join("VIDEO_TS.VOB"));
  Result<Folder> f = Folder::Open(dir.Path().string());
  ASSERT_TRUE(f);
  EXPECT_TRUE(errors::Is(VOBSet::OpenTitle(*f, 1).error(), ErrNotRegular));
  EXPECT_TRUE(errors::Is(VOBSet::OpenMenu(*f, 0).error(), ErrNotRegular));
  // Set 4 is a valid number without files, whereas title set 0 and menu set 100 below are out of
  // range and fail before the folder is listed. All of them give the same error.
  EXPECT_TRUE(errors::Is(VOBSet::OpenTitle(*f, 4).error(), ErrNoVOB));
  EXPECT_TRUE(errors::Is(VOBSet::OpenMenu(*f, 4).error(), ErrNoVOB));
  EXPECT_TRUE(errors::Is(VOBSet::OpenTitle(*f, 0).error(), ErrNoVOB));
  EXPECT_TRUE(errors::Is(VOBSet::OpenMenu(*f, 100).error(), ErrNoVOB));
}

TEST(NamesTest, ParsesTheFolderNames) {
  // kind, set and part count only when ok is true; a refused name is not compared further.
  struct Case {
    const char* upper;
    bool ok;
    FileKind kind;
    int set, part;
  };
  // The refused names cover set 00, a set of three digits, a letter in place of a digit, an IFO
  // with a part other than 0, and an unknown extension in both name forms.
  for (const Case& c : {
           Case{"VIDEO_TS.IFO", true, FileKind::IFO, 0, 0},
           Case{"VIDEO_TS.VOB", true, FileKind::VOB, 0, 0},
           Case{"VTS_01_0.BUP", true, FileKind::BUP, 1, 0},
           Case{"VTS_99_9.VOB", true, FileKind::VOB, 99, 9},
           Case{"VTS_07_0.VOB", true, FileKind::VOB, 7, 0},
           Case{"VTS_00_0.IFO", false, FileKind::IFO, 0, 0},
           Case{"VTS_100_0.IFO", false, FileKind::IFO, 0, 0},
           Case{"VTS_1A_0.VOB", false, FileKind::VOB, 0, 0},
           Case{"VTS_01_1.IFO", false, FileKind::IFO, 0, 0},
           Case{"VTS_01_0.TXT", false, FileKind::IFO, 0, 0},
           Case{"VIDEO_TS.TXT", false, FileKind::IFO, 0, 0},
       }) {
    std::optional<ParsedName> p = ParseName(c.upper);
    ASSERT_EQ(bool(p), c.ok) << c.upper;
    if (!p) continue;
    EXPECT_EQ(p->Kind, c.kind) << c.upper;
    EXPECT_EQ(p->TitleSet, c.set) << c.upper;
    EXPECT_EQ(p->Part, c.part) << c.upper;
  }
  // Set 0 switches to the manager's name, and a set below 10 is padded to two digits.
  EXPECT_EQ(IFOName(0), "VIDEO_TS.IFO");
  EXPECT_EQ(BUPName(3), "VTS_03_0.BUP");
  EXPECT_EQ(MenuVOBName(12), "VTS_12_0.VOB");
  EXPECT_EQ(TitleVOBName(12, 4), "VTS_12_4.VOB");
}

}  // namespace
}  // namespace pomex::dvdvideo::videots
