// Preparing a DVD folder with the program's own analyser: the main title set's information file
// is analysed into the stored reports, and they carry the titles, chapters and languages as
// dvdauthor authored them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "base/files.h"
#include "metadata/darodirar/bridge.h"
#include "testing/dvd_title_disc.h"
#include "testing/temp_dir.h"

namespace pomex::metadata::darodirar {
namespace {

std::vector<nlohmann::json> dvdReportTracks(const nlohmann::json& doc, std::string_view type) {
  std::vector<nlohmann::json> out;
  for (const nlohmann::json& t : doc["media"]["track"])
    if (t.value("@type", "") == type) out.push_back(t);
  return out;
}

TEST(BridgeDVDFolder, PreparesTheMainTitleSetWithTheAnalyser) {
  testing::TempDir dir;
  const testing::DVDTitleDiscLayout layout = testing::StandardDVDTitleDisc();
  const std::filesystem::path videoTS = testing::BuildDVDTitleDisc(dir.Path(), layout);
  ASSERT_FALSE(videoTS.empty());
  Service svc{nullptr, nullptr};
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
  ASSERT_EQ(menus.size(), layout.titles.size());
  for (size_t i = 0; i < menus.size(); ++i) {
    size_t chapters = 0;
    for (const auto& [key, value] : menus[i]["extra"].items())
      chapters += value.get<std::string>().starts_with("Chapter ");
    EXPECT_EQ(chapters, layout.titles[i].chapters.size()) << i;
  }
  const std::vector<nlohmann::json> audio = dvdReportTracks(doc, "Audio");
  ASSERT_EQ(audio.size(), layout.audioLanguages.size());
  for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(audio[i].value("Language", ""), layout.audioLanguages[i]);
  const std::vector<nlohmann::json> text = dvdReportTracks(doc, "Text");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].value("Language", ""), layout.subtitleLanguage);

  auto report = files::ReadFile(got->TextPath, 1 << 22);
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("VTS_01_0.IFO"), std::string::npos);
  EXPECT_EQ(report->find(videoTS.string()), std::string::npos);  // the folder is cleaned from the text
  EXPECT_NE(report->find("Chapter 3"), std::string::npos);
  EXPECT_FALSE(got->VOBText.empty());
}

}  // namespace
}  // namespace pomex::metadata::darodirar
