/*
 * Checks that copied records compare equal to their source yet share no storage with it, by
 * changing nested members of the copy and reading the original again.
 */
#include "core/copies_internal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace pomex::core {
namespace {

TEST(CopiesTest, ChangingACopyLeavesTheRecordAlone) {
  api::PreparedMetadata meta;
  api::DescriptionBuilderGroup g;
  g.Trackers = {"BLU"};
  meta.DescriptionGroups = {g};
  meta.TrackerQuestionnaireAnswers = {{"BLU", {{"q", "a"}}}};
  meta.TrackerRuleFailures = {{"PTP", {api::RuleFailure{}}}};
  meta.ExternalMetadata.TMDB.emplace();
  meta.ScreenshotOverrides.MenuPaths = {"/m/1.png"};
  // An array inside an object inside the map gives the generic value nested levels to duplicate.
  meta.BDInfo = api::AnyMap::FromValue(*json::Parse(R"({"a":{"b":[1,2]}})"));

  api::PreparedMetadata copy = deepCopyPreparedMetadata(meta);
  // Equality is checked before the edits below make the two differ.
  EXPECT_TRUE(copy == meta);
  copy.DescriptionGroups[0].Trackers.push_back("PTP");
  copy.TrackerQuestionnaireAnswers["BLU"]["q"] = "b";
  copy.TrackerRuleFailures["PTP"].clear();
  // operator[] inserts "pt-BR" into the copy, so the original's Localized must still be empty.
  copy.ExternalMetadata.TMDB->Localized["pt-BR"].Title = "T";
  copy.ScreenshotOverrides.MenuPaths.clear();
  EXPECT_EQ(meta.DescriptionGroups[0].Trackers.size(), 1u);
  EXPECT_EQ(meta.TrackerQuestionnaireAnswers["BLU"]["q"], "a");
  EXPECT_EQ(meta.TrackerRuleFailures["PTP"].size(), 1u);
  EXPECT_TRUE(meta.ExternalMetadata.TMDB->Localized.empty());
  EXPECT_EQ(meta.ScreenshotOverrides.MenuPaths.size(), 1u);
  // The generic map is duplicated, not shared.
  ASSERT_NE(copy.BDInfo.get(), nullptr);
  // Different pointers with equal contents tell a deep copy from a shared one.
  EXPECT_NE(copy.BDInfo.get(), meta.BDInfo.get());
  EXPECT_TRUE(copy.BDInfo == meta.BDInfo);

  api::DupeCheckSummary s;
  s.Notes = {"n"};
  auto sc = deepCopyDupeCheckSummary(s);
  sc.Notes.push_back("m");
  EXPECT_EQ(s.Notes.size(), 1u);
  // An absent optional must stay absent in its copy.
  EXPECT_FALSE(deepCopyTMDBMetadata(std::nullopt));
}

}  // namespace
}  // namespace pomex::core
