// The one asset step: given assets stand, and a failed resolution (here a cancelled context)
// gives empty assets or stops, told as the policy says.
#include "trackers/impl/commonhttp/steps/assets.h"

#include <gtest/gtest.h>

#include "trackers/test_fakes.h"

namespace pomex::trackers {
namespace {

using Tell = AssetPolicy::Tell;
using OnCancel = AssetPolicy::OnCancel;

// Runs one failure, a cancelled context, through different policies and checks both outcomes: what
// comes back and what is logged. The stopping cases expect no log line although their policies
// name a Tell, which pins that a stop returns before anything is told.
TEST(AssetStep, AFailureGivesEmptyAssetsOrStopsAndIsToldAsAsked) {
  struct Case {
    const char* name;
    AssetPolicy policy;
    std::string_view label;
    const char* error;   // "" when empty assets come back
    const char* logged;  // "" when nothing is logged
  };
  // The resolver's own message. kStop returns it unchanged; kStopWrapped puts a second "trackers:
  // " in front.
  const char* const cause = "trackers: resolve description assets canceled: context canceled";
  const Case cases[] = {
      {"kept going, told nothing", {OnCancel::kContinue, Tell::kNothing}, "", "", ""},
      {"kept going, unavailable",
       {OnCancel::kContinue, Tell::kUnavailable},
       "",
       "",
       "WARN trackers: HDS description assets unavailable, continuing with empty assets: "
       "trackers: resolve description assets canceled: context canceled"},
      {"kept going, failed under the label",
       {OnCancel::kContinue, Tell::kFailed},
       "mtv",
       "",
       "WARN trackers: MTV description assets failed: trackers: resolve description assets canceled: context canceled"},
      {"kept going, failed with the source",
       {OnCancel::kContinue, Tell::kFailedWithSource},
       "",
       "",
       "ERROR trackers: HDS description assets resolution failed source=/r/x.mkv: "
       "trackers: resolve description assets canceled: context canceled"},
      {"stopped", {OnCancel::kStop, Tell::kUnavailable}, "", cause, ""},
      {"stopped and wrapped",
       {OnCancel::kStopWrapped, Tell::kFailed},
       "",
       "trackers: trackers: resolve description assets canceled: context canceled",
       ""},
  };
  api::PreparedMetadata meta;
  // The spaces are deliberate: the kFailedWithSource line expects "source=/r/x.mkv", so the path
  // must be trimmed.
  meta.SourcePath = " /r/x.mkv ";
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled before the loop, so each case's resolution meets a context that is already done.
  cancel();
  for (const Case& c : cases) {
    // A new logger for each case, so lines of an earlier one cannot satisfy or spoil a later
    // check.
    auto logger = std::make_shared<testfakes::RecordingLogger>();
    // No given assets, so the resolution really runs. The lower-case "hds" is expected as "HDS" in
    // the log, and a label such as "mtv" replaces it as "MTV".
    AssetSource src{"hds", &meta, nullptr, logger, nullptr, c.label};
    auto got = DescriptionAssetsFor(ctx, src, c.policy);
    if (std::string_view(c.error).empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_TRUE(got->Description.empty()) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.error) << c.name;
    }
    std::vector<std::string> lines = logger->Lines();
    if (std::string_view(c.logged).empty()) {
      // The streamed text is evaluated only when the check fails, so front() is not reached on an
      // empty list.
      EXPECT_TRUE(lines.empty()) << c.name << ": " << lines.front();
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.logged}) << c.name;
    }
  }
}

TEST(AssetStep, GivenAssetsStandAndAPreviewTellsNothing) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled first, so assets that still come back show that given ones are used without being
  // stopped by the context.
  cancel();
  DescriptionAssets given;
  given.Description = "the caller's";
  auto logger = std::make_shared<testfakes::RecordingLogger>();
  UploadRequest up;
  up.Logger = logger;
  up.Assets = &given;
  auto got = UploadAssets(ctx, up, "HDS");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Description, "the caller's");

  up.Assets = nullptr;
  // With nothing given, the default upload policy returns the cancellation as an error and logs
  // nothing, which the last check relies on.
  EXPECT_FALSE(UploadAssets(ctx, up, "HDS"));
  DescriptionRequest preview;
  // The preview gets a working logger, so an empty log shows that PreviewAssets drops it.
  preview.Logger = logger;
  EXPECT_TRUE(PreviewAssets(ctx, preview, "HDS").Description.empty());
  preview.Assets = &given;
  EXPECT_EQ(PreviewAssets(ctx, preview, "HDS").Description, "the caller's");
  // Covers all four calls above, uploads and previews alike.
  EXPECT_TRUE(logger->Lines().empty());
}

}  // namespace
}  // namespace pomex::trackers
