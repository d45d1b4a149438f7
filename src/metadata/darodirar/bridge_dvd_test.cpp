// Preparing a DVD folder with the program's own analyser: the main title set's information file
// is analysed into the stored reports, and they carry the titles, chapters and languages as
// dvdauthor authored them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "base/files.h"
#include "metadata/darodirar/bridge.h"
#include "testing/dvd_title_disc.h"
#include "testing/iso_image.h"
#include "testing/temp_dir.h"

namespace pomex::metadata::darodirar {
namespace {

// Collects copies of the tracks whose "@type" equals the given type exactly, in report order, so
// callers can compare by index with the authored layout. A track without "@type" counts as an
// empty type and is left out. The const lookups need "media" and "track" to be present, because a
// const json object cannot add a missing key.
std::vector<nlohmann::json> dvdReportTracks(const nlohmann::json& doc, std::string_view type) {
  std::vector<nlohmann::json> out;
  for (const nlohmann::json& t : doc["media"]["track"])
    if (t.value("@type", "") == type) out.push_back(t);
  return out;
}

// Runs the whole path from an authored disc to the stored reports and checks them against the
// layout that built the disc, so a change to the standard layout carries over to the expected
// counts and languages.
TEST(BridgeDVDFolder, PreparesTheMainTitleSetWithTheAnalyser) {
  testing::TempDir dir;
  const testing::DVDTitleDiscLayout layout = testing::StandardDVDTitleDisc();
  const std::filesystem::path videoTS = testing::BuildDVDTitleDisc(dir.Path(), layout);
  // An empty path means that no disc was built. The test stops here, as the checks below would
  // otherwise run against a folder that does not exist.
  ASSERT_FALSE(videoTS.empty());
  Service svc{nullptr, nullptr};
  // The source is the folder above VIDEO_TS and the video path is empty, so the export has to find
  // both the information file and the VOB by itself.
  auto got = svc.Export(Context::Background(), Request{dir.Path().string(), "DVD", "", dir.Join("tmp").string(), {}});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->IFOPath, (videoTS / "VTS_01_0.IFO").string());
  EXPECT_EQ(got->VOBPath, (videoTS / "VTS_01_1.VOB").string());

  auto json = files::ReadFile(got->JSONPath, 1 << 22);
  ASSERT_TRUE(json);
  const nlohmann::json doc = nlohmann::json::parse(*json);
  const std::vector<nlohmann::json> general = dvdReportTracks(doc, "General");
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0].value("Format", ""), "DVD Video");
  const std::vector<nlohmann::json> menus = dvdReportTracks(doc, "Menu");
  // One Menu track is expected for each authored title. This is an ASSERT because the loop below
  // uses the same index for the tracks and the titles.
  ASSERT_EQ(menus.size(), layout.titles.size());
  for (size_t i = 0; i < menus.size(); ++i) {
    size_t chapters = 0;
    // Chapters are the "extra" values that start with "Chapter "; each comparison adds 0 or 1. The
    // values are read as strings, so a number or an object among them would throw and fail the
    // test.
    for (const auto& [key, value] : menus[i]["extra"].items())
      chapters += value.get<std::string>().starts_with("Chapter ");
    EXPECT_EQ(chapters, layout.titles[i].chapters.size()) << i;
  }
  const std::vector<nlohmann::json> audio = dvdReportTracks(doc, "Audio");
  ASSERT_EQ(audio.size(), layout.audioLanguages.size());
  // Audio tracks must come in the authored stream order, not just carry the same set of languages.
  for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(audio[i].value("Language", ""), layout.audioLanguages[i]);
  const std::vector<nlohmann::json> text = dvdReportTracks(doc, "Text");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].value("Language", ""), layout.subtitleLanguage);

  auto report = files::ReadFile(got->TextPath, 1 << 22);
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("VTS_01_0.IFO"), std::string::npos);
  EXPECT_EQ(report->find(videoTS.string()), std::string::npos);  // the folder is cleaned from the text
  EXPECT_NE(report->find("Chapter 3"), std::string::npos);
  // The VOB is analysed as well as the information file, and its text comes back in the result
  // itself.
  EXPECT_FALSE(got->VOBText.empty());
}

// A DVD image is analysed through its own file system: its reports carry the streams, sizes and
// durations of the folder it was made from, with that folder gone.
TEST(BridgeDVDFolder, AnImageReportsAsItsFolder) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.Join("authored"));
  const std::filesystem::path videoTS = testing::BuildDVDTitleDisc(dir.Join("authored"), testing::StandardDVDTitleDisc());
  ASSERT_FALSE(videoTS.empty());
  const std::filesystem::path disc = dir.Join("FILM");
  std::filesystem::create_directories(disc);
  // Moving the authored folder gives the disc a name that matches the image's, FILM beside
  // FILM.iso. The parent has to exist first, while VIDEO_TS itself must not be created before the
  // rename.
  std::filesystem::rename(videoTS, disc / "VIDEO_TS");
  const std::filesystem::path image = dir.Join("FILM.iso");
  testing::BuildISOImage(disc, image, testing::ISOImageKind::kDVDVideo);

  Service svc{nullptr, nullptr};
  auto folder = svc.Export(Context::Background(), Request{disc.string(), "DVD", "", dir.Join("tmp").string(), {}});
  ASSERT_TRUE(folder) << folder.error().Message();
  // The folder's JSON is read into memory before the second export, which uses the same temp root,
  // so the comparison does not depend on that file staying as it was.
  auto folderJSON = files::ReadFile(folder->JSONPath, 1 << 22);
  ASSERT_TRUE(folderJSON);
  // With the folder gone, anything the second export reports about the disc has to come from the
  // image.
  std::filesystem::remove_all(disc);

  auto imaged = svc.Export(Context::Background(), Request{image.string(), "DVD", "", dir.Join("tmp").string(), {}});
  ASSERT_TRUE(imaged) << imaged.error().Message();
  // Paths inside an image are written as if the image file were a folder, as in
  // FILM.iso/VIDEO_TS/VTS_01_0.IFO.
  EXPECT_EQ(imaged->IFOPath, (image / "VIDEO_TS" / "VTS_01_0.IFO").string());
  EXPECT_EQ(imaged->VOBPath, (image / "VIDEO_TS" / "VTS_01_1.VOB").string());
  EXPECT_EQ(imaged->VOBSet, folder->VOBSet);
  auto imageJSON = files::ReadFile(imaged->JSONPath, 1 << 22);
  ASSERT_TRUE(imageJSON);

  // Every track but where the file lies and when it was written reads the same.
  auto comparable = [](const std::string& ifo, const std::string& vob) {
    auto tracks = [](const std::string& text) {
      // Parsing empty text would throw, so a missing report becomes an empty track list and shows
      // up as a failed check below.
      nlohmann::json out = text.empty() ? nlohmann::json::array() : nlohmann::json::parse(text)["media"]["track"];
      for (nlohmann::json& t : out) {
        // Only these top-level fields are removed from each track; erasing a key the track does
        // not have changes nothing. Any other difference between folder and image fails the
        // comparison.
        for (const char* key : {"CompleteName", "FolderName", "File_Modified_Date", "File_Modified_Date_Local",
                                "File_Created_Date", "File_Created_Date_Local"})
          t.erase(key);
      }
      return out;
    };
    return nlohmann::json{{"ifo", tracks(ifo)}, {"vob", tracks(vob)}};
  };
  const nlohmann::json want = comparable(*folderJSON, folder->VOBJSON);
  const nlohmann::json got = comparable(*imageJSON, imaged->VOBJSON);
  EXPECT_EQ(got, want) << got.dump(1) << "\n--- folder ---\n" << want.dump(1);
  // Two empty reports would also compare equal, so these checks make sure that the folder's side
  // holds real tracks and a duration.
  ASSERT_GE(want["ifo"].size(), 4u);
  EXPECT_FALSE(want["vob"].empty());
  EXPECT_FALSE(want["ifo"][0].value("Duration", "").empty());
}

// An image the reader cannot open says which reader refused it and why.
TEST(BridgeDVDFolder, AnUnreadableImageSaysWhy) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.Join("plain/VIDEO_TS"));
  // The file carries the usual name and signature of a DVD manager file, so the refusal has to
  // come from the image's file system and not from a disc folder that was not found.
  files::WriteFile(dir.Join("plain/VIDEO_TS/VIDEO_TS.IFO"), "DVDVIDEO-VMG", 0600);
  testing::BuildISOImage(dir.Join("plain"), dir.Join("Plain.iso"), testing::ISOImageKind::kPlain);
  Service svc{nullptr, nullptr};
  auto got = svc.Export(Context::Background(), Request{dir.Join("Plain.iso").string(), "DVD", "", dir.Join("tmp").string(), {}});
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Message().find("has no UDF file system"), std::string::npos) << got.error().Message();
}

}  // namespace
}  // namespace pomex::metadata::darodirar
