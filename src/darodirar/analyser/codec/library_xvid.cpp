/*
 * Turns an XviD writing-library text into a version and date. The build list is one text block,
 * which xvidBuilds parses into a map on the first call and keeps for the life of the process. The
 * lookup reduces the text to the bare build number used as key there, and a number the map does
 * not hold still counts as found.
 */
#include "darodirar/analyser/codec/library_xvid.h"

#include <map>
#include <string>

#include "base/strings.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kXviDPrefix = "XviD";

// One build per line: build;version[;date]. A date may be a day, a month or absent.
constexpr std::string_view kXviDBuilds = R"(1;0.0.01;2002-10-17
2;0.0.02;2002-10-30
3;0.0.03;2002-12-09
4;0.0.04;2003-01
5;0.0.05;2003-01-11
6;0.0.06;2003-01-12
7;0.0.07;2003-01-13
8;0.0.08;2003-01-14
9;0.0.09;2003-03-25
10;0.0.10;2003-06-09
11;0.0.11;2003-06-09
12;0.0.12;2003-06-11
13;0.0.13;2003-06-11
14;0.0.14;2003-06-28
15;0.0.15;2003-07-28
16;0.0.16;2003-07-28
17;0.0.17;2003-08-06
18;0.0.18;2003-09-04
19;0.0.19;2003-09-28
20;0.0.20;2003-10-09
21;1.0.0 Beta1 (Aloha);2003-11-29
22;1.0.0 Beta1.5;2003-12-03
23;1.0.0 Beta2 (Ciao);2003-12-06
24;1.0.0 Beta2.5;2003-12-18
25;1.0.0 Beta3 (Selam);2003-12-27
26;1.0.0 RC1 (Niltze);2004-01-26
27;1.0.0 RC1b;2004-01-30
28;1.0.0 RC2 (Jambo);2004-02-01
29;1.0.0 RC3 (Nihao);2004-03-22
30;1.0.0 RC4 (Hola);2004-04-05
31;1.0.0 RC4b;2004-04-15
32;1.0.0 RC4c;2004-05-02
33;1.0.0 RC4d;2004-05-03
34;1.0.0;2004-05-09
35;1.0.1;2004-06-05
36;1.0.2;2004-08-29
37;1.0.3;2004-12-20
38;1.1.0 Beta1;2005-01-16
39;1.1.0 Beta2;2005-04-04
40;1.1.0 RC;2005-11-22
41;1.1.0;2005-11-22
42;1.2.0.dev42;2005-12
43;1.2.0SMP;2006-01-08
44;1.1.1;2006-07-10
45;1.2.0.dev45;2006-07-10
46;1.1.2;2006-11-01
47;1.2.0.dev47;2006-11-01
48;1.2.0.dev48
49;1.2.0.dev49
50;1.2.1;2008-12-04
55;1.3.0.dev55
)";

struct xvidLibEntry {
  std::string Version;
  std::string Date;
};

const std::map<std::string, xvidLibEntry, std::less<>>& xvidBuilds() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, xvidLibEntry, std::less<>>();
    for (const std::string& raw : strings::Split(kXviDBuilds, "\n")) {
      const std::string_view line = strings::TrimSpace(raw);
      if (line.empty()) continue;
      // At most three parts, so a line without a date, such as 48;1.2.0.dev48, gives two and gets
      // an empty date.
      const std::vector<std::string> parts = strings::SplitN(line, ";", 3);
      if (parts.size() < 2) continue;
      const std::string build(strings::TrimSpace(parts[0]));
      const std::string version(strings::TrimSpace(parts[1]));
      const std::string date = parts.size() > 2 ? std::string(strings::TrimSpace(parts[2])) : std::string();
      if (build.empty() || version.empty()) continue;
      // Should a build be listed twice, the later line wins.
      t->insert_or_assign(build, xvidLibEntry{version, date});
    }
    return t;
  }();
  return *table;
}

}  // namespace

libraryVersionDate xvidLibraryVersionDate(std::string_view text) {
  if (!text.starts_with(kXviDPrefix)) return {};
  // Each C is removed wherever it stands, and before the zeros are, so that one in front of them
  // does not hide them.
  std::string build = strings::ReplaceAll(text.substr(kXviDPrefix.size()), "C", "");
  const size_t first = build.find_first_not_of('0');
  // The keys have no leading zeros: 0050 becomes 50 and finds 1.2.1. A text of zeros alone is
  // emptied and ends as not found.
  build.erase(0, first == std::string::npos ? build.size() : first);
  if (build.empty()) return {};
  const auto& builds = xvidBuilds();
  auto it = builds.find(build);
  // XviD0051 gives version 51 with no date.
  if (it == builds.end()) return {build, "", true};
  return {it->second.Version, it->second.Date, true};
}

}  // namespace pomex::darodirar::analyser
