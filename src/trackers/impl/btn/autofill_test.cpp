#include "trackers/impl/btn/autofill.h"

#include <gtest/gtest.h>

#include "testing/fake_tracker.h"

namespace pomex::trackers::impl::btn {
namespace {

using testing::FakeResponse;
using testing::RecordedRequest;

struct AutofillSite {
  testing::FakeTracker site;
  UploadContext uc;
  SiteClient session = newBTNClient(commonhttp::CookieSession::Empty(nullptr, "BTN", "127.0.0.1"));
  AutofillSite() {
    uc.baseURL = site.BaseURL();
    uc.uploadURL = site.URL("/upload.php");
  }
};

TEST(BTNAutofill, PostsSortedFormAndReadsThePage) {
  AutofillSite t;
  t.site.Server().Handle("POST", "/upload.php", [](const RecordedRequest&) {
    return FakeResponse::Text(
        "<form><input name=\"artist\" value=\"Show\"><input name=\"title\" value=\"S01E05\">"
        "<select name=\"format\"><option value=\"MKV\" selected></select></form>");
  });
  FormValues values = {{"type", "Episode"}, {"tvdb", "Get Info"}, {"scene_yesno", "No"}, {"auto_series", "1"}};
  auto f = requestBTNAutofillFields(Context(), values, "Episode", t.uc, t.session);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->at("format"), "MKV");
  auto reqs = t.site.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "auto_series=1&scene_yesno=No&tvdb=Get+Info&type=Episode");
  EXPECT_EQ(reqs[0].Header("User-Agent"), "pomex");
}

TEST(BTNAutofill, Failures) {
  AutofillSite t;
  t.site.HTMLErrorPage("POST", "/upload.php", 502, "bad gateway");
  auto f = requestBTNAutofillFields(Context(), {}, "Season", t.uc, t.session);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "trackers: BTN autofill failed status=502");
  t.site.Server().Handle("POST", "/upload.php", [](const RecordedRequest&) {
    return FakeResponse::Text("<input name=\"artist\" value=\"autofill fail\">");
  });
  f = requestBTNAutofillFields(Context(), {}, "Season", t.uc, t.session);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "trackers: BTN autofill validation failed");
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
