// What the PTP tests share: a cookie store in memory and a loopback PTP site.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/fake_tracker.h"
#include "trackers/impl/commonhttp/session.h"

namespace pomex::trackers::impl::ptp::testenv {

// Keeps only name and value, by tracker and then cookie name. The domain of a saved cookie is not
// stored; a load stamps the requested domain on each cookie instead.
class MemoryCookieStore final : public commonhttp::CookieStore {
 public:
  Result<std::vector<web::Cookie>> LoadCookies(const Context&, const std::string& tracker,
                                               const std::string& domain) override {
    std::lock_guard lock(mu_);
    std::vector<web::Cookie> out;
    // An unknown tracker gives an empty list, not an error, because operator[] creates its entry.
    for (const auto& [name, value] : stored[tracker]) {
      web::Cookie c;
      c.name = name;
      c.value = value;
      c.domain = domain;
      out.push_back(c);
    }
    return out;
  }
  Status SaveCookies(const Context&, const std::string& tracker, const std::vector<web::Cookie>& cookies) override {
    std::lock_guard lock(mu_);
    ++saves;
    // A save replaces the tracker's whole set, so cookies absent from the new list are gone; of
    // two with one name the last wins.
    stored[tracker].clear();
    for (const auto& c : cookies) stored[tracker][c.name] = c.value;
    return OkStatus();
  }
  std::mutex mu_;
  std::map<std::string, std::map<std::string, std::string>> stored;
  int saves = 0;
};

// Must stay equal to the token written out in kUploadPage.
inline constexpr const char* kToken = "tok-123";
inline constexpr const char* kUploadPage =
    "<html><body data-AntiCsrfToken=\"tok-123\"><form action=\"upload.php\"></form></body></html>";

// GET /upload.php shows the token only to the cookie session=live.
inline void tokenPage(pomex::testing::FakeServer& site) {
  site.Handle("GET", "/upload.php", [](const pomex::testing::RecordedRequest& r) {
    // A substring match, so other cookies may stand beside the session.
    if (r.Header("Cookie").find("session=live") != std::string::npos)
      return pomex::testing::FakeResponse::Text(kUploadPage);
    return pomex::testing::FakeResponse::Text("<html>login</html>");
  });
}

}  // namespace pomex::trackers::impl::ptp::testenv
