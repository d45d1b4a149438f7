/*
 * Pins down how paths, patterns and lookups behave for both kinds of file system. The first two
 * tests check the free functions against tables of cases. The others build a real folder and a
 * generated UDF image in a temporary directory, then walk them through the shared interfaces.
 * Exact error messages are compared, so rewording one in the implementation breaks a test here.
 */
#include "bdinfo/fs/fs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"
#include "testing/udf_builder.h"

namespace pomex::bdinfo {
namespace {

namespace tk = pomex::testing;

TEST(FileSystems, ImagePathNormalisation) {
  // The last case fixes the order of steps: a leading "/" is dropped before "\" is converted, so
  // the slash made from "\BDMV" stays and the added one yields "//BDMV". A trailing slash is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"},           {"/", "/"},           {"BDMV\\PLAYLIST", "/BDMV/PLAYLIST"},
      {"./BDMV", "/BDMV"}, {"/BDMV/", "/BDMV/"}, {"\\BDMV", "//BDMV"}};
  for (auto [in, want] : cases) EXPECT_EQ(NormalizeImagePath(in), want) << in;
}

TEST(FileSystems, Patterns) {
  struct testCase {
    const char* pattern;
    const char* name;
    bool want;
  };
  // Matching is case-sensitive, and "*" does not cross a "/". With "5.x", the 5 lies outside 0-4,
  // so only the negated set accepts it.
  const testCase cases[] = {{"*.mpls", "00000.mpls", true},
                            {"*.mpls", "00000.MPLS", false},
                            {"*.MPLS", "00000.MPLS", true},
                            {"0000?.m2ts", "00001.m2ts", true},
                            {"[0-4]*", "5.x", false},
                            {"[^0-4]*", "5.x", true},
                            {"*", "a/b", false}};
  for (const auto& c : cases) {
    auto m = MatchPattern(c.pattern, c.name);
    // A Result tests true when the call succeeded; whether the name matched is the value inside,
    // compared next.
    ASSERT_TRUE(m) << c.pattern;
    EXPECT_EQ(*m, c.want) << c.pattern << " " << c.name;
  }
  // The unclosed bracket must be a failure, not a successful "no match".
  EXPECT_FALSE(MatchPattern("[abc", "a"));
  EXPECT_TRUE(EqualFoldName("bdmv", "BDMV"));
  // Folding has to reach beyond ASCII letters.
  EXPECT_TRUE(EqualFoldName("Ärger", "äRGER"));
  EXPECT_FALSE(EqualFoldName("BDMV", "BDMV2"));
}

TEST(FileSystems, Folder) {
  tk::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "Movie.Disc/BDMV/PLAYLIST");
  // The temporary stream closes at the end of this statement, so all 8 bytes are in the file
  // before it is listed.
  std::ofstream(dir.Path() / "Movie.Disc/BDMV/PLAYLIST/00000.MPLS") << "MPLS0200";
  auto fs = NewDiskFileSystem();
  EXPECT_FALSE(fs->IsISO());
  auto root = fs->GetDirectoryInfo((dir.Path() / "Movie.Disc").string());
  ASSERT_TRUE(root);
  auto bdmv = (*root)->GetDirectory("BDMV");
  ASSERT_TRUE(bdmv);
  EXPECT_EQ((*bdmv)->Name(), "BDMV");
  auto pl = (*bdmv)->GetDirectory("PLAYLIST");
  ASSERT_TRUE(pl);
  auto files = (*pl)->GetFilesPattern("*.MPLS");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  // A file on disk reports its extension in lower case although its name keeps the original case;
  // the image test below expects ".MPLS".
  EXPECT_EQ((*files)[0]->Extension(), ".mpls");
  EXPECT_EQ((*files)[0]->Length(), 8);
  EXPECT_EQ((*pl)->GetFile("00000.MPLS").value()->Name(), "00000.MPLS");
  EXPECT_EQ((*root)->GetFile("BDMV").error().Message(), "BDMV is a directory, not a file");
  EXPECT_EQ((*pl)->GetDirectory("00000.MPLS").error().Message(), "00000.MPLS is not a directory");
  auto noExt = fs->GetDirectoryInfo((dir.Path() / "Movie.Disc/BDMV").string());
  ASSERT_TRUE(noExt);
  EXPECT_TRUE((*noExt)->Exists());
}

TEST(FileSystems, ImageMountAndLookups) {
  tk::UdfImageSpec spec;
  spec.volume_id = "LABEL";
  tk::UdfFileSpec f;
  f.path = "/BDMV/PLAYLIST/00000.MPLS";
  f.data = tk::Bytes(300, 7);
  spec.files.push_back(f);
  spec.directories = {"/BDMV/STREAM"};
  tk::TempDir dir;
  const std::string path = (dir.Path() / "d.iso").string();
  const tk::Bytes img = tk::BuildUDFImage(spec);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
  auto fs = NewISOFileSystem();
  EXPECT_EQ(fs->GetDirectoryInfo("/").error().Message(), "ISO not mounted");
  ASSERT_TRUE(fs->Mount(path));
  EXPECT_EQ(fs->Mount(path).error().Message(), "ISO already mounted");
  EXPECT_EQ(fs->GetVolumeLabel(), "LABEL");
  auto root = fs->GetDirectoryInfo("");
  ASSERT_TRUE(root);
  EXPECT_EQ((*root)->Name(), "/");
  // Lookup ignores case, but the result carries the name recorded in the image.
  auto bdmv = (*root)->GetDirectory("bdmv");
  ASSERT_TRUE(bdmv);
  EXPECT_EQ((*bdmv)->Name(), "BDMV");
  EXPECT_EQ((*bdmv)->FullName(), "/BDMV");
  auto pl = fs->GetDirectoryInfo("BDMV\\PLAYLIST");
  ASSERT_TRUE(pl);
  // Patterns stay case-sensitive on an image too, unlike lookups by name.
  EXPECT_TRUE((*pl)->GetFilesPattern("*.mpls")->empty());
  auto files = (*pl)->GetFilesPattern("*.MPLS");
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0]->Extension(), ".MPLS");
  EXPECT_EQ((*files)[0]->FullName(), "/BDMV/PLAYLIST/00000.MPLS");
  EXPECT_EQ((*files)[0]->Length(), 300);
  EXPECT_FALSE((*files)[0]->IsDirectory());
  // A doubled slash is accepted for a directory, but the file lookup takes the empty element as a
  // directory name, which is why its message ends after the colon.
  EXPECT_TRUE(fs->GetDirectoryInfo("/BDMV//PLAYLIST"));
  EXPECT_EQ(fs->GetFileInfo("/BDMV//PLAYLIST/00000.MPLS").error().Message(),
            "failed to find file: directory not found: ");
  EXPECT_EQ((*bdmv)->GetDirectory("NONE").error().Message(), "directory not found: NONE");
  EXPECT_EQ((*bdmv)->GetFile("none").error().Message(), "file not found: none");
  auto file = fs->GetFileInfo("/bdmv/playlist/00000.mpls");
  ASSERT_TRUE(file);
  // A file found by full path is named after the request, not after the "00000.MPLS" in the image.
  EXPECT_EQ((*file)->Name(), "00000.mpls");
  ASSERT_TRUE(fs->Unmount());
  // Unmounting twice succeeds, and the same object can then be mounted again.
  ASSERT_TRUE(fs->Unmount());
  EXPECT_EQ(fs->GetDirectoryInfo("/").error().Message(), "ISO not mounted");
  ASSERT_TRUE(fs->Mount(path));
  EXPECT_TRUE(fs->GetDirectoryInfo("/BDMV"));
}

}  // namespace
}  // namespace pomex::bdinfo
