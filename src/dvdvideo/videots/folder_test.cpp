/*
 * Checks Folder and File against files, links, directories and a FIFO created in a temporary
 * directory. Each test builds its own directory, opens it with Folder::Open and goes through the
 * handle from there. Covered are listing and lookup, what opening refuses, the read limit, and
 * sector reads up to and past the end of a file.
 */
#include "dvdvideo/videots/folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "base/files.h"
#include "testing/temp_dir.h"

namespace pomex::dvdvideo::videots {
namespace {

namespace fs = std::filesystem;

// A sector whose bytes tell its number and place.
std::string sectorBytes(uint32_t lba) {
  std::string s(size_t(kSectorSize), '\0');
  // The factor 31 shifts the pattern per sector: sectors 0, 1 and 2 start with 0, 31 and 62, so a
  // read from the wrong one does not compare equal.
  for (size_t i = 0; i < s.size(); ++i) s[i] = char((lba * 31 + i) & 0xFF);
  return s;
}

TEST(FolderTest, ListsSortedWithTypesAndUpperNames) {
  pomex::testing::TempDir dir;
  dir.WriteFile("video_ts.ifo", "a");
  dir.WriteFile("VTS_01_0.IFO", "b");
  fs::create_directory(dir.Join("VTS_01_1.VOB"));
  fs::create_symlink(dir.Join("VTS_01_0.IFO"), dir.Join("VTS_01_0.BUP"));
  Result<Folder> f = Folder::Open(dir.Path().string());
  ASSERT_TRUE(f) << f.error().Message();
  Result<std::vector<Entry>> list = f->List();
  ASSERT_TRUE(list) << list.error().Message();
  ASSERT_EQ(list->size(), 4u);
  // In byte order "B" comes before "I", "0" before "1" and upper case before lower, which puts
  // video_ts.ifo last.
  EXPECT_EQ((*list)[0].Name, "VTS_01_0.BUP");
  EXPECT_EQ((*list)[0].Type, EntryType::Symlink);
  EXPECT_EQ((*list)[1].Name, "VTS_01_0.IFO");
  EXPECT_EQ((*list)[1].Type, EntryType::File);
  EXPECT_EQ((*list)[2].Type, EntryType::Directory);
  EXPECT_EQ((*list)[3].Name, "video_ts.ifo");
  EXPECT_EQ((*list)[3].Upper, "VIDEO_TS.IFO");

  Result<std::optional<Entry>> found = f->Find("VIDEO_TS.IFO");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->Name, "video_ts.ifo");
  // A missing name is no error: the star unwraps the Result, and the optional inside is empty.
  EXPECT_FALSE(*f->Find("VIDEO_TS.BUP"));
}

// When two spellings exist, the first in byte order is found (upper case sorts first).
TEST(FolderTest, FindTakesFirstSpellingInByteOrder) {
  pomex::testing::TempDir dir;
  // Needs a file system that tells case apart, or both writes would reach the same file.
  dir.WriteFile("vts_01_0.bup", "lower");
  dir.WriteFile("VTS_01_0.BUP", "upper");
  Result<Folder> f = Folder::Open(dir.Path().string());
  ASSERT_TRUE(f);
  EXPECT_EQ((*f->Find("VTS_01_0.BUP"))->Name, "VTS_01_0.BUP");
}

TEST(FolderTest, OpensOnlyRegularFilesOfTheFolderItself) {
  pomex::testing::TempDir dir;
  // Lies one level above the opened folder, where both the link and "../outside.txt" would lead if
  // they were followed.
  dir.WriteFile("outside.txt", "secret");
  dir.WriteFile("VIDEO_TS/VIDEO_TS.IFO", "DVDVIDEO-VMG");
  fs::create_symlink(dir.Join("outside.txt"), dir.Join("VIDEO_TS/VIDEO_TS.BUP"));
  fs::create_directory(dir.Join("VIDEO_TS/VTS_01_0.IFO"));
  // Nothing writes to this FIFO, so a blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(dir.Join("VIDEO_TS/VTS_01_1.VOB").c_str(), 0600), 0);
  Result<Folder> f = Folder::Open(dir.Join("VIDEO_TS").string());
  ASSERT_TRUE(f);

  Result<File> ifo = f->OpenFile("VIDEO_TS.IFO");
  ASSERT_TRUE(ifo) << ifo.error().Message();
  EXPECT_EQ(ifo->Size(), 12);
  EXPECT_EQ(ifo->Name(), dir.Join("VIDEO_TS/VIDEO_TS.IFO").string());

  // A link, a directory and a FIFO. The link already fails in openat; the other two open and are
  // then refused by their type.
  for (const char* name : {"VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB"}) {
    Result<File> r = f->OpenFile(name);
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(errors::Is(r.error(), ErrNotRegular)) << name << ": " << r.error().Message();
    EXPECT_TRUE(errors::Is(f->FileSize(name).error(), ErrNotRegular)) << name;
  }
  for (const char* name : {"", ".", "..", "../outside.txt", "a/b"}) {
    EXPECT_TRUE(errors::Is(f->OpenFile(name).error(), ErrInvalidName)) << name;
    EXPECT_TRUE(errors::Is(f->FileSize(name).error(), ErrInvalidName)) << name;
  }
  // A valid name that is absent keeps its ENOENT, so callers can tell it from a refused one.
  EXPECT_TRUE(errors::Is(f->OpenFile("VTS_09_0.IFO").error(), files::ErrNotExist));
  EXPECT_EQ(*f->FileSize("VIDEO_TS.IFO"), 12);
  EXPECT_FALSE(Folder::Open(dir.Join("outside.txt").string()));
}

TEST(FolderTest, WholeFileReadsStopOneBytePastTheLimit) {
  pomex::testing::TempDir dir;
  dir.WriteFile("VTS_01_0.IFO", std::string(5000, 'x'));
  Result<Folder> f = Folder::Open(dir.Path().string());
  ASSERT_TRUE(f);
  Result<File> file = f->OpenFile("VTS_01_0.IFO");
  ASSERT_TRUE(file);
  // Limit 5000 allows 5001 bytes, and the file ends after 5000. With limit 4999 the 5000th byte
  // still arrives and gives the excess away.
  Result<std::string> exact = file->ReadAll(5000);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 5000u);
  Result<std::string> over = file->ReadAll(4999);
  ASSERT_FALSE(over);
  EXPECT_TRUE(errors::Is(over.error(), ErrTooLarge));
  // The file grew after it was opened: the bound holds, not the size seen at open.
  dir.WriteFile("VTS_01_0.IFO", std::string(9000, 'y'));
  EXPECT_TRUE(errors::Is(file->ReadAll(5000).error(), ErrTooLarge));
  // Even a limit of 0 reads one byte, so a file that is not empty fails.
  EXPECT_EQ(file->ReadAll(0).error().Message().find("read "), 0u);
}

TEST(FolderTest, SectorReadsAtAbsoluteOffsets) {
  pomex::testing::TempDir dir;
  // Two whole sectors and 100 bytes of a third, 4196 bytes in all.
  dir.WriteFile("VIDEO_TS.VOB", sectorBytes(0) + sectorBytes(1) + sectorBytes(2).substr(0, 100));
  Result<Folder> f = Folder::Open(dir.Path().string());
  ASSERT_TRUE(f);
  Result<File> vob = f->OpenFile("VIDEO_TS.VOB");
  ASSERT_TRUE(vob);
  std::array<uint8_t, kSectorSize> buf{};
  Result<size_t> n = vob->ReadSector(1, buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, size_t(kSectorSize));
  EXPECT_EQ(std::string(buf.begin(), buf.end()), sectorBytes(1));
  EXPECT_EQ(*vob->ReadSector(2, buf), 100u);
  EXPECT_EQ(*vob->ReadSector(3, buf), 0u);
  // The largest lba lies near 8.8 TB. It must count 0 bytes and not wrap round to a low offset.
  EXPECT_EQ(*vob->ReadSector(0xFFFFFFFFu, buf), 0u);
  EXPECT_FALSE(vob->ReadAt(-1, buf));
}

}  // namespace
}  // namespace pomex::dvdvideo::videots
