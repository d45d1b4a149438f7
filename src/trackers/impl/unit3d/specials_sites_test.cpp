#include "trackers/impl/unit3d/specials_sites.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace pomex::trackers::impl::unit3d {
namespace {

const std::string kNote =
    "Release Shareisland \U0001F3F4\u200D\u2620\uFE0F\n"
    "Falla girare, condividila e contribuisci a mantenerla viva restando in seed il pi\u00f9 possibile.\n"
    "Grazie per il supporto!";

api::PreparedMetadata Group(std::string parsed, std::string arr = "", std::string tag = "") {
  api::PreparedMetadata m;
  m.Release.Group = std::move(parsed);
  m.ArrReleaseGroup = std::move(arr);
  m.Tag = std::move(tag);
  return m;
}

TEST(SHRINoteTest, OwnGroupGetsTheNoteOnce) {
  ASSERT_EQ(kNote.size(), 152u);
  EXPECT_EQ(applySHRIDescriptionNotes("  Body  ", Group("ISLAND")), "Body\n\n" + kNote);
  EXPECT_EQ(applySHRIDescriptionNotes(" \n ", Group("island")), kNote);
  EXPECT_EQ(applySHRIDescriptionNotes(" Body\n\n" + kNote + "\n", Group("Island")), "Body\n\n" + kNote);
  EXPECT_EQ(applySHRIDescriptionNotes("  Body \n", Group("OTHER")), "  Body \n");
  EXPECT_EQ(applySHRIDescriptionNotes("Body", Group(" ", " ", "-island")), "Body\n\n" + kNote);
  EXPECT_EQ(applySHRIDescriptionNotes("Body", Group("", "island", "-GRP")), "Body\n\n" + kNote);
  EXPECT_EQ(applySHRIDescriptionNotes("Body", Group("GRP", "island")), "Body");
}

TEST(SHRINoteTest, GroupOrder) {
  EXPECT_EQ(resolveSHRIReleaseGroup(Group(" A ", "B", "-C")), "A");
  EXPECT_EQ(resolveSHRIReleaseGroup(Group("", " B ", "-C")), "B");
  EXPECT_EQ(resolveSHRIReleaseGroup(Group("", "", "-C ")), "C");
  EXPECT_EQ(resolveSHRIReleaseGroup(Group("", "", "")), "");
}

TEST(NumericValueTest, OnlyPlainDigits) {
  EXPECT_EQ(numericValue(" 2 "), "2");
  EXPECT_EQ(numericValue("12345"), "12345");
  for (const char* bad : {"2A", "-1", "1 2", "", "  ", "+3", "\u0663"}) EXPECT_FALSE(numericValue(bad)) << bad;
}

TEST(LSTEditionTest, Keys) {
  EXPECT_EQ(resolveLSTEditionID("Director\u2019s Cut"), "2");
  EXPECT_EQ(resolveLSTEditionID(" DIRECTOR'S CUT "), "2");
  EXPECT_EQ(resolveLSTEditionID("Directors Cut"), "2");
  EXPECT_EQ(resolveLSTEditionID("Collectors Edition"), "1");
  EXPECT_EQ(resolveLSTEditionID("Other"), "0");
  EXPECT_EQ(resolveLSTEditionID("Alternative Cut"), "12");
  EXPECT_EQ(resolveLSTEditionID("Collector\u2019s Edition"), "1");
  EXPECT_FALSE(resolveLSTEditionID("Remastered"));
  EXPECT_FALSE(resolveLSTEditionID(""));
}

TEST(EuropeanPortugueseTest, Lists) {
  struct Row {
    std::vector<std::string> langs;
    bool want;
  };
  const Row rows[] = {
      {{"Portuguese"}, true},         {{"PT"}, true},
      {{"Portugu\u00eas"}, true},     {{"Portuguese (Brazil)"}, false},
      {{"Brazilian Portuguese"}, false}, {{"pt-BR"}, false},
      {{"pt-BR", "pt"}, true},        {{}, false},
      {{"", "English"}, false},       {{"Portugu\u00eas (Brasil)"}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(hasEuropeanPortuguese(r.langs), r.want) << strings::Join(r.langs, "|");
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
