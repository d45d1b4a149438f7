#include "web/address_login.h"

#include <gtest/gtest.h>

namespace pomex::web {
namespace {

// The user part ends at the last "@" a host follows, whatever the password holds; a URL parser
// would end it at the first "/", "?" or "#".
TEST(SplitAddressLoginTest, TheUserPartIsFoundByItsForm) {
  struct Case {
    std::string name, text;
    bool found, readable, hasPassword;
    std::string address, user, password;
  };
  const Case cases[] = {
      {"hash and slash", "http://admin:Zq7#Hidden/Pw@127.0.0.1:8080", true, true, true, "http://127.0.0.1:8080", "admin",
       "Zq7#Hidden/Pw"},
      {"question mark", "http://admin:a?b=c@127.0.0.1:8080/", true, true, true, "http://127.0.0.1:8080/", "admin", "a?b=c"},
      {"at signs", "https://admin:p@ss@word@qb.example:443/x", true, true, true, "https://qb.example:443/x", "admin",
       "p@ss@word"},
      {"colons", "http://admin:a:b::c@[::1]:8080", true, true, true, "http://[::1]:8080", "admin", "a:b::c"},
      {"escapes undone", "http://ad%20min:p%40ss%2Fw@h:1", true, true, true, "http://h:1", "ad min", "p@ss/w"},
      {"a broken escape kept as typed", "http://admin:50%zz@h", true, true, true, "http://h", "admin", "50%zz"},
      {"no scheme", "admin:pw/1@127.0.0.1:8080", true, true, true, "127.0.0.1:8080", "admin", "pw/1"},
      {"empty password", "http://admin:@h:1", true, true, true, "http://h:1", "admin", ""},
      {"a user name alone", "http://admin@h:1", true, true, false, "http://h:1", "admin", ""},
      {"no user part", "http://127.0.0.1:8080/api", false, true, false, "http://127.0.0.1:8080/api", "", ""},
      {"no host after any at", "http://admin:pw@", true, false, false, "", "", ""},
      {"a port that is no port", "http://admin:pw@h:8o80", true, false, false, "", "", ""},
      {"a space in the host", "http://admin:pw@my host", true, false, false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AddressLogin got = SplitAddressLogin(c.text);
    EXPECT_EQ(got.found, c.found);
    EXPECT_EQ(got.readable, c.readable);
    EXPECT_EQ(got.hasPassword, c.hasPassword);
    EXPECT_EQ(got.address, c.address);
    EXPECT_EQ(got.user, c.user);
    EXPECT_EQ(got.password, c.password);
  }
}

}  // namespace
}  // namespace pomex::web
