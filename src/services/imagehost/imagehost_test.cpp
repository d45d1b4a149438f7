#include "services/imagehost/imagehost.h"

#include <gtest/gtest.h>

#include "imagehostpolicy/imagehostpolicy.h"

namespace pomex::services::imagehost {
namespace {

TEST(ExtractHostTest, Table) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      // Nothing usable.
      {"", ""},
      {"   ", ""},
      {"imgbox.com/abc.png", ""},  // no scheme and "//": no host
      {"  https://imgbox.com/a.png", ""},  // blanks before the scheme do not parse
      {"http://[::1/x", ""},
      // Domains of two labels catch themselves, "www." and every subdomain.
      {"https://imgbox.com/abc", "imgbox"},
      {"https://thumbs2.imgbox.com/ab/cd/x_t.png", "imgbox"},
      {"https://images2.imgbox.com/ab/cd/x_o.png", "imgbox"},
      {"https://a.b.c.pixhost.to/x", "pixhost"},
      {"https://pixhost.org/show/1", "pixhost"},
      {"https://WWW.OnlyImage.ORG/image/x", "onlyimage"},
      {"https://www.onlyimage.org/image/x", "onlyimage"},
      {"https://images.imagebam.com/x.png", "bam"},
      {"https://i.imgur.com/x.png", "imgur"},
      {"https://i.postimg.cc/x.png", "postimg"},
      {"https://ptscreens.com/image/x", "ptscreens"},
      {"https://kshare.club/x", "kshare"},
      // imgbb: the short image domain and its subdomains, not the main site.
      {"https://i.ibb.co/abc/x.png", "imgbb"},
      {"https://ibb.co/abc", "imgbb"},
      {"https://x.y.ibb.co/abc", "imgbb"},
      {"https://imgbb.com/abc", "imgbb.com"},
      // Exact hosts of three labels catch only themselves (and "www.").
      {"https://img.passtheima.ge/x.png", "passtheimage"},
      {"https://www.img.passtheima.ge/x.png", "passtheimage"},
      {"https://other.passtheima.ge/x.png", "other.passtheima.ge"},
      {"https://img.pterclub.com/x.png", "pterclub"},
      {"https://s3.pterclub.com/x.png", "pterclub"},
      {"https://www.pterclub.com/x.png", "www.pterclub.com"},
      {"https://img.ilikeshots.club/x.png", "ilikeshots"},
      // Ports: a two-label row misses, the single label "imgbox" still catches.
      {"https://imgbox.com:8443/x", "imgbox"},
      {"https://pixhost.to:8080/x", "pixhost.to:8080"},
      {"https://imgbox.net/x", "imgbox"},
      {"http://imgbox/x", "imgbox"},
      // Unknown hosts come back lower-cased with their www. and port.
      {"https://WWW.Example.COM:81/x", "www.example.com:81"},
      {"https://img.hdbits.org/x", "img.hdbits.org"},
      {"https://lensdump.com/i/x", "lensdump.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractHost(c.url), c.want) << c.url;
}

// A site's registered image addresses read as the table's own rows do: two labels catch every
// subdomain, three only that host and its "www." form; ports miss.
TEST(ExtractHostTest, RegisteredAddresses) {
  imagehostpolicy::Policies().RegisterAddresses(
      "SITEIMG", {{"site-images.example", "siteimg"}, {"img.other-site.example", "othersite"}});
  const std::pair<const char*, const char*> cases[] = {
      {"https://site-images.example/x.png", "siteimg"},
      {"https://WWW.Site-Images.example/x.png", "siteimg"},
      {"https://a.b.site-images.example/x.png", "siteimg"},
      {"https://site-images.example:8080/x.png", "site-images.example:8080"},
      {"https://img.other-site.example/x.png", "othersite"},
      {"https://www.img.other-site.example/x.png", "othersite"},
      {"https://cdn.other-site.example/x.png", "cdn.other-site.example"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(ExtractHost(url), want) << url;
}

}  // namespace
}  // namespace pomex::services::imagehost
