#include "redaction/redaction.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace pomex::redaction {
namespace {

struct Case {
  std::string_view name;
  std::string_view in;
  std::string_view want;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(RedactValue(c.in), c.want) << c.name << "\n  input: " << c.in;
  }
}

TEST(RedactValueTest, UnchangedText) {
  RunCases({
      {"empty", "", ""},
      {"plain", "core: upload-only processing 3 unique paths", "core: upload-only processing 3 unique paths"},
      {"short hex", "hash 0123456789abcdef0123456789abcde ok", "hash 0123456789abcdef0123456789abcde ok"},
      {"url without credentials", "GET https://example.com/a/b?x=1", "GET https://example.com/a/b?x=1"},
      {"short announce segment", "https://t.example/abc/announce", "https://t.example/abc/announce"},
      {"non-json brackets", "[local path] {not json}", "[local path] {not json}"},
      {"quoted path before a colon", R"(stat "/home/user/monkey.mkv": no such file)",
       R"(stat "/home/user/monkey.mkv": no such file)"},
  });
}

TEST(RedactValueTest, JSONBlocks) {
  RunCases({
      {"embedded object, sorted compact",
       R"(login failed: {"zeta": 1, "Password": "p4ss", "alpha": "a"} (retrying))",
       R"(login failed: {"Password":"[REDACTED]","alpha":"a","zeta":1} (retrying))"},
      {"two objects", R"(a {"token":"t1"} b {"name":"n","email":"e@x.org"} c)",
       R"(a {"token":"[REDACTED]"} b {"email":"[REDACTED]","name":"n"} c)"},
      {"nested object cleaned with parent", R"(x {"outer":{"inner":{"passkey":"abc"}},"n":2})",
       R"(x {"n":2,"outer":{"inner":{"passkey":"[REDACTED]"}}})"},
      {"sensitive object and list replaced whole", R"({"auth":{"a":1},"cookies":[1,2],"k2":[3]})",
       R"({"auth":"[REDACTED]","cookies":"[REDACTED]","k2":[3]})"},
      {"escaped json text", R"(body={"body":"{\"token\":\"abc\",\"ok\":true}"})",
       R"(body={"body":"{\"ok\":true,\"token\":\"[REDACTED]\"}"})"},
      {"html escapes and numbers", R"({"b":"<a&b>","a":1.50,"c":1e2})",
       R"({"a":1.5,"b":"\u003ca\u0026b\u003e","c":100})"},
      {"scalar texts rewritten", R"({"a":"1.50","b":"true","c":"name","d":" 7 "})",
       R"({"a":"1.5","b":"true","c":"name","d":"7"})"},
      {"array block", R"(list [{"user":"bob"},{"id":2}])", R"(list [{"user":"[REDACTED]"},{"id":2}])"},
      {"mismatched close inside block", R"({"a":[1}, "x":1})", R"({"a":[1}, "x":1})"},
      {"unclosed brackets", R"(open { [ "x")", R"(open { [ "x")"},
  });
}

// JSON that the block phase cannot clean still loses its secrets.
TEST(RedactValueTest, JSONSecretsInsideLongerText) {
  RunCases({
      {"bare reply", R"({"password":"x"})", R"({"password":"[REDACTED]"})"},
      {"after an apostrophe", R"(can't log in: {"password":"x"} see above)",
       R"(can't log in: {"password":"[REDACTED]"} see above)"},
      {"after a stray quote", R"(size 5" reply {"password":"hunter2","id":7})",
       R"(size 5" reply {"password":"[REDACTED]","id":7})"},
      {"cut-off body", R"(response: {"id":1,"password":"hunter2","data":[1,2)",
       R"(response: {"id":1,"password":"[REDACTED]","data":[1,2)"},
      {"invalid json", R"(reply {"user": bob, "token": 12345, oops})",
       R"(reply {"user": "[REDACTED]", "token": "[REDACTED]", oops})"},
      {"cut-off sensitive object", R"(x {"a":1,"auth":{"u":"v")", R"(x {"a":1,"auth":"[REDACTED]")"},
      {"escaped slashes in url", R"(bad {"u":"https:\/\/bob:pw@h.example\/x", oops})",
       R"(bad {"u":"https:\/\/[REDACTED]@h.example\/x", oops})"},
  });
}

TEST(RedactValueTest, URLs) {
  RunCases({
      {"credentials any scheme", "fetch ftp://alice:s3cret@files.example/x failed",
       "fetch ftp://[REDACTED]@files.example/x failed"},
      {"credentials inside sentence", "fetching https://bob:pa55@example.com/feed failed: 401",
       "fetching https://[REDACTED]@example.com/feed failed: 401"},
      {"password holding @", "GET https://bob:p@ss@example.com/", "GET https://[REDACTED]@example.com/"},
      {"scheme-relative", "src //user:pw@cdn.example/img", "src //[REDACTED]@cdn.example/img"},
      {"passkey query any case", "https://t.example/rss?PassKey=abc123&x=1",
       "https://t.example/rss?PassKey=[REDACTED]&x=1"},
      {"query to end", "https://t.example/dl?id=5&passkey=abcdef",
       "https://t.example/dl?id=5&passkey=[REDACTED]"},
      {"query value ends at a quote", R"({"u":"https://t.example/dl?passkey=abc","n":"x&y"})",
       R"({"n":"x\u0026y","u":"https://t.example/dl?passkey=[REDACTED]"})"},
      {"query value ends at a line end", "GET /x?token=abc\nnext line & more", "GET /x?token=[REDACTED]\nnext line & more"},
      {"api key query", "https://api.example/v3?api_key=XYZ&q=a", "https://api.example/v3?api_key=[REDACTED]&q=a"},
      {"segment before announce", "https://t.example/abcdef1234567890/announce",
       "https://t.example/[REDACTED]/announce"},
      {"segment after announce", "https://t.example/announce.php/ABCDEFGHIJ12?x=1",
       "https://t.example/announce.php/[REDACTED]?x=1"},
      {"api torrents", R"("https://u.example/api/torrents/ABCDEFGHIJKL")",
       R"("https://u.example/api/torrents/[REDACTED]")"},
      {"proxy segment", "http://127.0.0.1:8080/proxy/s3cr3t/api/v2", "http://127.0.0.1:8080/proxy/[REDACTED]/api/v2"},
  });
}

// A download address carries the site's key after its id, at any length and letter case.
TEST(RedactValueTest, DownloadKeys) {
  RunCases({
      {"24 mixed-case", R"(Get "https://site/torrent/download/12345.abcDEF0123456789abcdeF01": EOF)",
       R"(Get "https://site/torrent/download/12345.[REDACTED]": EOF)"},
      {"40 mixed-case", "trackers: AITHER download URL: https://a.example/torrent/download/7.Zq0123456789abcdefABCDEF0123456789abcdXY",
       "trackers: AITHER download URL: https://a.example/torrent/download/7.[REDACTED]"},
      {"short key", "https://cdn.example/torrent/download/77.a1b2c3 failed", "https://cdn.example/torrent/download/77.[REDACTED] failed"},
      {"escaped slashes", R"(reply {"data":"https:\/\/s.example\/torrent\/download\/9.AbC123xyz", oops})",
       R"(reply {"data":"https:\/\/s.example\/torrent\/download\/9.[REDACTED]", oops})"},
      {"percent-encoded", "u=https%3A%2F%2Fs.example%2Ftorrent%2Fdownload%2F9.AbC123xyz&x=1",
       "u=https%3A%2F%2Fs.example%2Ftorrent%2Fdownload%2F9.[REDACTED]&x=1"},
      {"query key any length", "https://s.example/rss?key=Ab1", "https://s.example/rss?key=[REDACTED]"},
      {"id alone stays", "https://s.example/torrent/download/12345", "https://s.example/torrent/download/12345"},
      {"relative link as a whole text", "/torrent/download/77.a1b2c3", "/torrent/download/77.[REDACTED]"},
      {"relative link in a reply", R"({"success":true,"data":"/torrent/download/77.a1b2c3"})",
       R"({"data":"/torrent/download/77.[REDACTED]","success":true})"},
      {"relative link in markup", R"(<a href="/torrent/download/77.Zq0123456789abcdefXY">get</a>)",
       R"(<a href="/torrent/download/77.[REDACTED]">get</a>)"},
  });
}

// Only an address carries a download key: a local path with a download folder, a file named for
// its id, or a link without its site's host, stays as written.
TEST(RedactValueTest, DownloadFoldersOfLocalPathsStay) {
  RunCases({
      {"step note", "moved to /media/u/download/2001.Film.mkv", "moved to /media/u/download/2001.Film.mkv"},
      {"quoted file", R"(open "/srv/download/2001.Film.mkv": no such file)",
       R"(open "/srv/download/2001.Film.mkv": no such file)"},
      {"whole path", "/data/download/2001.Film.1999.mkv", "/data/download/2001.Film.1999.mkv"},
      {"windows path", R"(C:\Users\u\download\2001.Film.mkv)", R"(C:\Users\u\download\2001.Film.mkv)"},
      {"path in prose", "kept at ~/download/2001.Film for later", "kept at ~/download/2001.Film for later"},
  });
}

TEST(RedactValueTest, KeyValuesAndHeaders) {
  RunCases({
      {"double-quoted", R"(password="hunter2" user=x)", R"(password="[REDACTED]" user=x)"},
      {"single-quoted keeps spacing", "api_key : 'abc'", "api_key : '[REDACTED]'"},
      {"plain value", "token=abc123, next", "token=[REDACTED], next"},
      {"already masked plain", "password: [REDACTED]", "password: [REDACTED]"},
      {"already masked quoted", R"(secret="[REDACTED]")", R"(secret="[REDACTED]")"},
      {"cookie header", "Cookie: sid=abc; theme=dark; lang=en", "Cookie: [REDACTED]"},
      {"cookie header to comma", "Cookie: sid=abc; theme=dark, next", "Cookie: [REDACTED], next"},
      {"bearer", "Authorization: Bearer abc.def.ghi", "Authorization: Bearer [REDACTED]"},
      {"bearer with pieces", "authorization=bearer tok, extra, more", "authorization=bearer [REDACTED]"},
      {"info hash", "hash 0123456789abcdef0123456789abcdef01234567 done", "hash [REDACTED] done"},
      {"hex inside word stays", "x0123456789abcdef0123456789abcdef01234567", "x0123456789abcdef0123456789abcdef01234567"},
  });
}

// "auth" opens the tracker accounts' own messages; the words after it are prose, while a
// credential given under that name is still masked.
TEST(RedactValueTest, AuthWordsAndAuthSecrets) {
  RunCases({
      {"warning line",
       "tracker auth: login completed warning tracker=THR state=error error=timeout",
       "tracker auth: login completed warning tracker=THR state=error error=timeout"},
      {"unknown tracker", "tracker auth: unknown tracker NOPE", "tracker auth: unknown tracker NOPE"},
      {"auth required with a tracker id",
       "tracker auth: AR: auth required: username/password missing: trackers: AR missing username/password",
       "tracker auth: AR: auth required: username/password missing: trackers: AR missing username/password"},
      {"auth required without a tracker id", "tracker auth: auth required", "tracker auth: auth required"},
      {"second factor label", "tracker auth: 2FA completed tracker=PTP state=configured",
       "tracker auth: 2FA completed tracker=PTP state=configured"},
      {"capitalised word", "Tracker Auth: Failed for BLU", "Tracker Auth: Failed for BLU"},
      {"word after another text's auth", "login auth: hunter", "login auth: [REDACTED]"},
      {"word at the start", "Auth: Failed for tracker", "Auth: [REDACTED] for tracker"},
      {"tracker as part of a longer name", "mytracker auth: secret", "mytracker auth: [REDACTED]"},
      {"token after a colon", "auth: 9f8e7d6c5b4a", "auth: [REDACTED]"},
      {"mixed-case token", "auth: QmFzZTY0VG9rZW4", "auth: [REDACTED]"},
      {"token of one case", "auth: ABCDEFGHIJKLMNOPQRST", "auth: [REDACTED]"},
      {"long letters", "auth: abcdefghijklmnopqrstuvwx done", "auth: [REDACTED] done"},
      {"letters then digits", "auth: hunter2", "auth: [REDACTED]"},
      {"token after equals", "auth=9f8e7d6c5b4a next", "auth=[REDACTED] next"},
      {"word after equals", "login auth=secretword", "login auth=[REDACTED]"},
      {"bearer after a colon", "auth: Bearer abc", "auth: Bearer [REDACTED]"},
      {"quoted value", R"(auth: "completed")", R"(auth: "[REDACTED]")"},
  });
}

// A credential of the bearer or basic scheme is masked on its own, also where no header name and
// colon stand before it (a page that lists the request's headers in a table).
TEST(RedactValueTest, SchemeCredentials) {
  RunCases({
      {"bearer after a stripped table", "Authorization Bearer zqcanary7001 User-Agent pomex",
       "Authorization Bearer [REDACTED] User-Agent pomex"},
      {"bearer in a table cell", "<td>Bearer eyJhbGciOi.J9x-y_z</td>", "<td>Bearer [REDACTED]</td>"},
      {"lower-case scheme", "authorization bearer 9f8e7d6c5b4a", "authorization bearer [REDACTED]"},
      {"basic after a header name", "Authorization: Basic dXNlcjpodW50ZXIy", "Authorization: Basic [REDACTED]"},
      {"basic with padding", "sent Basic YWxpY2U6cHc= to the site", "sent Basic [REDACTED] to the site"},
      {"prose after basic", "basic settings saved", "basic settings saved"},
      {"prose after bearer", "the Bearer token is missing", "the Bearer token is missing"},
      {"already masked", "Authorization: Bearer [REDACTED]", "Authorization: Bearer [REDACTED]"},
  });
}

// A secret word followed by another ("password: token: X") masks the value after the last one.
TEST(RedactValueTest, ChainedKeyWords) {
  RunCases({
      {"password then token", "password: token: zqX1", "password: token: [REDACTED]"},
      {"auth then api key", "auth: api_key: zqX1 next", "auth: api_key: [REDACTED] next"},
      {"after the accounts' prefix", "tracker auth: password: hunter", "tracker auth: password: [REDACTED]"},
      {"three words", "secret: auth: token: abc", "secret: auth: token: [REDACTED]"},
      {"with equals", "token=password=abc next", "token=password=[REDACTED] next"},
      {"quoted after the chain", R"(password: token: "abc")", R"(password: token: "[REDACTED]")"},
      {"a quote that never closes", R"(token: "abc)", R"(token: "[REDACTED])"},
      {"the accounts' words stay", "tracker auth: auth required", "tracker auth: auth required"},
  });
}

// A value ends at markup and at the bars a page separates its parts with, so the key words after
// it are still read: no value of a page runs into the next one.
TEST(RedactValueTest, PageShapes) {
  RunCases({
      {"paragraphs of chained words",
       "<p>password: token: zqX1</p><p>auth: api_key: zqY1</p><p>password: zqZ1</p>",
       "<p>password: token: [REDACTED]</p><p>auth: api_key: [REDACTED]</p><p>password: [REDACTED]</p>"},
      {"the same word twice", "<p>password: zqA1</p><p>password: zqB1</p>",
       "<p>password: [REDACTED]</p><p>password: [REDACTED]</p>"},
      {"list items", "<ul><li>token: zqA1</li><li>passkey: zqB1</li></ul>",
       "<ul><li>token: [REDACTED]</li><li>passkey: [REDACTED]</li></ul>"},
      {"line breaks", "password: zqA1<br>token: zqB1<br/>api_key: zqC1",
       "password: [REDACTED]<br>token: [REDACTED]<br/>api_key: [REDACTED]"},
      {"bars", "password: a|token: zqB1", "password: [REDACTED]|token: [REDACTED]"},
      {"a JSON message holding HTML", R"({"message":"<p>password: zqX1</p><p>token: zqY1</p>"})",
       R"({"message":"\u003cp\u003epassword: [REDACTED]\u003c/p\u003e\u003cp\u003etoken: [REDACTED]\u003c/p\u003e"})"},
      {"cut-off JSON holding escaped HTML",
       R"(reply {"message":"\u003cp\u003epassword: zqX1\u003c/p\u003e\u003cp\u003etoken: zqY1\u003c/p)",
       R"(reply {"message":"\u003cp\u003epassword: [REDACTED]\u003c/p\u003e\u003cp\u003etoken: [REDACTED]\u003c/p)"},
      {"escaped markup of a page that shows source", "password: zqX1&lt;/p&gt;&lt;p&gt;token: zqY1",
       "password: [REDACTED]&lt;/p&gt;&lt;p&gt;token: [REDACTED]"},
      {"a refusal served with status 200",
       "<!doctype html><html><body><div class=\"alert\">Upload refused</div>\n<p>passkey: zqX1</p>"
       "<p>token: zqY1</p></body></html>",
       "<!doctype html><html><body><div class=\"alert\">Upload refused</div>\n<p>passkey: [REDACTED]</p>"
       "<p>token: [REDACTED]</p></body></html>"},
      {"the key in a cell of its own", "<tr><td>password:</td><td>zqX1</td></tr>",
       "<tr><td>password:</td><td>[REDACTED]</td></tr>"},
      {"the key in bold", "<b>token</b>: zqX1 and more", "<b>token</b>: [REDACTED] and more"},
      {"the value in bold", "password: <b>zqX1</b>", "password: <b>[REDACTED]</b>"},
      {"plain prose stays", "<p>price: 5 &amp; more</p><p>see <a href=\"/x\">here</a></p>",
       "<p>price: 5 &amp; more</p><p>see <a href=\"/x\">here</a></p>"},
  });
}

// JSON that a debug page prints inside its markup, and a separator a query percent-encodes.
TEST(RedactValueTest, JSONInMarkupAndEscapedSeparators) {
  RunCases({
      {"JSON inside a paragraph", R"(<p>"api_key":"zqX1"</p>)", R"(<p>"api_key":"[REDACTED]"</p>)"},
      {"JSON inside a cell, blanks around", R"(<td> "passkey" : "zqX1" </td>)", R"(<td> "passkey" : "[REDACTED]" </td>)"},
      {"a number inside markup", R"(<p>"passkey":12345678</p>)", R"(<p>"passkey":"[REDACTED]"</p>)"},
      {"the same with its tags stripped", R"(refused "api_key":"zqX1" retry)", R"(refused "api_key":"[REDACTED]" retry)"},
      {"an escaped equals sign", "GET /rss?x=1 passkey%3Dzq1x2 done", "GET /rss?x=1 passkey%3D[REDACTED] done"},
      {"in lower case", "token%3dzq1x2 done", "token%3d[REDACTED] done"},
      {"an escaped colon", "api_key%3Azq1x2", "api_key%3A[REDACTED]"},
  });
}

// What must stay as it was written: prose that quotes a word, JSON names that are no secret, and
// escapes that are no separator.
TEST(RedactValueTest, ReadableTextNearTheNewForms) {
  RunCases({
      {"a quoted word in prose", R"(the "token": field is missing)", R"(the "token": field is missing)"},
      {"other JSON inside markup", R"(<p>"title":"Heat","year":1995</p>)", R"(<p>"title":"Heat","year":1995</p>)"},
      {"an escaped slash after a key word", "/token%2Fzq1x2", "/token%2Fzq1x2"},
      {"a name ending in a key word", "monkey%3Dbanana", "monkey%3Dbanana"},
  });
}

// Key words whose values markup or a bar cuts short, repeated as a page can: each is read once
// and the result is exact.
TEST(RedactValueTest, RepeatedShortValues) {
  struct Repeated {
    std::string_view name, unit, want;
  };
  const Repeated cases[] = {
      {"value to a bar", "password:x|", "password:[REDACTED]|"},
      {"empty value to a bar", "token=|", "token=|"},
      {"key word in a paragraph", "<p>token:</p>", "<p>token:</p>"},
      {"value to markup", "password:<", "password:<"},
      {"entity separator and stop", "password&colon;&lt;", "password&colon;&lt;"},
      {"value in a paragraph", "<p>token:zqX1</p>", "<p>token:[REDACTED]</p>"},
  };
  for (const Repeated& c : cases) {
    std::string in, want;
    for (int i = 0; i < 2000; ++i) {
      in += c.unit;
      want += c.want;
    }
    EXPECT_EQ(RedactValue(in), want) << c.name;
  }
}

// Key words are read after entities are decoded, and the names of elements and attributes are
// keys.
TEST(RedactValueTest, EntitiesAndMarkupNames) {
  RunCases({
      {"hex entity for the colon", "password&#x3a; zqV1 next", "password&#x3a; [REDACTED] next"},
      {"named entity for the colon", "token&colon; zqV1", "token&colon; [REDACTED]"},
      {"decimal entities around", "api_key&#58;&#32;zqV1", "api_key&#58;&#32;[REDACTED]"},
      {"a letter of the key as an entity", "p&#97;ssword: zqV1", "p&#97;ssword: [REDACTED]"},
      {"XML elements", "<password>zqV1</password><api_key>zqW1</api_key><id>7</id>",
       "<password>[REDACTED]</password><api_key>[REDACTED]</api_key><id>7</id>"},
      {"an element with attributes and blanks", "<Token kind=\"a\">\n  zqV1\n</Token>",
       "<Token kind=\"a\">\n  [REDACTED]\n</Token>"},
      {"character data", "<token><![CDATA[zqV1]]></token>", "<token><![CDATA[[REDACTED]]]></token>"},
      {"a field named for a secret", R"(<input name="passkey" value="zqV1">)", R"(<input name="passkey" value="[REDACTED]">)"},
      {"value before name, unquoted", R"(<input value=zqV1 type=hidden name=_token>)",
       R"(<input value=[REDACTED] type=hidden name=_token>)"},
      {"a meta value", R"(<meta name="csrf-token" content="zqV1" />)", R"(<meta name="csrf-token" content="[REDACTED]" />)"},
      {"a password field", R"(<input type="password" value='zqV1'>)", R"(<input type="password" value='[REDACTED]'>)"},
      {"an attribute named for a secret", R"(<div data-token="zqV1" class="x">)", R"(<div data-token="[REDACTED]" class="x">)"},
      {"empty fields stay", R"(<input name="username"><input type="password" name="password" value="">)",
       R"(<input name="username"><input type="password" name="password" value="">)"},
      {"a label stays", R"(<label for="password">Password</label>)", R"(<label for="password">Password</label>)"},
      {"a placeholder in prose stays", "send it as Bearer <token> and retry", "send it as Bearer <token> and retry"},
      {"a field after a stray <", R"(if a<b then <input name="passkey" value="zqV1">)",
       R"(if a<b then <input name="passkey" value="[REDACTED]">)"},
      {"a field after markup in quoted values", R"(<x title="<b" q=">"><input name="passkey" value="zqV1">)",
       R"(<x title="<b" q=">"><input name="passkey" value="[REDACTED]">)"},
      {"other fields stay", R"(<input name="title" value="Movie 2020"><meta name="keywords" content="a, b">)",
       R"(<input name="title" value="Movie 2020"><meta name="keywords" content="a, b">)"},
  });
}

// User names and login questions are masked under their key words, never by their value.
TEST(RedactValueTest, UserNamesUnderTheirKeyWords) {
  RunCases({
      {"user name after equals", "login username=bob next", "login username=[REDACTED] next"},
      {"user name in JSON", R"({"user": "bob"})", R"({"user":"[REDACTED]"})"},
      {"client user", "qbit_user: bob", "qbit_user: [REDACTED]"},
      {"login question quoted", R"(login_question: "first pet")", R"(login_question: "[REDACTED]")"},
      {"a release group", "Movie.2020.1080p.x264-bob.mkv", "Movie.2020.1080p.x264-bob.mkv"},
      {"a path", "POST https://t.example/api/bob/upload", "POST https://t.example/api/bob/upload"},
  });
}

TEST(RedactValueTest, InvalidUTF8IsMaskedWhole) {
  const std::string in = "token=ab\xff\xfe" "cd end";
  EXPECT_EQ(RedactValue(in), "token=[REDACTED] end");
}

TEST(RedactValueTest, Idempotent) {
  const std::string_view inputs[] = {
      R"(x {"password":"p","n":1} Cookie: a=1; b=2)",
      "https://bob:pw@h/x?passkey=1 Authorization: Bearer t",
      R"(cut {"user":"u","auth":{"a")",
      "<p>password: token: zqX1</p><p>auth: api_key: zqY1</p>|token: zqZ1",
      R"(password&#x3a; V <password>W</password><input name="passkey" value="X"> <b>token</b>: Y)",
  };
  for (std::string_view in : inputs) {
    const std::string once = RedactValue(in);
    EXPECT_EQ(RedactValue(once), once) << in;
  }
}

// Many secrets of every kind in one large text: none survives, and the text between them does.
TEST(RedactValueTest, ScatteredSecretsInLargeBody) {
  std::string body;
  std::vector<std::string> secrets;
  for (int i = 0; i < 3000; ++i) {
    const std::string secret = "S3cr3tValue" + std::to_string(100000 + i);
    secrets.push_back(secret);
    body += "line " + std::to_string(i) + " keep" + std::to_string(i) + " ";
    switch (i % 7) {
      case 0: body += "https://bob:" + secret + "@h.example/x"; break;
      case 1: body += "https://t.example/" + secret + "/announce"; break;
      case 2: body += "password=" + secret; break;
      case 3: body += R"({"passkey":")" + secret + R"(","id":5})"; break;
      case 4: body += "Cookie: sid=" + secret + "; theme=dark"; break;
      case 5: body += R"(it's {"user":")" + secret + R"(","n":1)"; break;
      case 6: body += "https://t.example/dl?id=1&torrent_pass=" + secret; break;
    }
    body += "\n";
  }
  const std::string out = RedactValue(body);
  for (const std::string& secret : secrets) {
    ASSERT_EQ(out.find(secret), std::string::npos) << secret;
  }
  for (int i = 0; i < 3000; i += 97) {
    EXPECT_NE(out.find(" keep" + std::to_string(i) + " "), std::string::npos) << i;
  }
}

TEST(RedactValueTest, KeySets) {
  const KeySet none;
  EXPECT_EQ(RedactValue(R"({"password":"p"})", &none), R"({"password":"p"})");
  const KeySet custom = {"Series-ID"};
  EXPECT_EQ(RedactValue(R"({"series_id":5,"password":"p"})", &custom),
            R"({"password":"p","series_id":"[REDACTED]"})");
}

// Secret by name: the key's last words, or a word only secrets use. Words that merely contain
// a secret name ("keywords", "monkey", "author") are ordinary fields.
TEST(SensitiveKeyTest, ByNameNotBySubstring) {
  struct KeyCase {
    std::string_view name;
    std::string_view key;
    bool want;
  };
  const KeyCase cases[] = {
      {"api key", "api_key", true},
      {"api key, camel case", "ApiKey", true},
      {"acronym before the word", "PTPAPIKey", true},
      {"numbered settings field", "sonarr_api_key_2", true},
      {"header", "X-Auth-Token", true},
      {"passkey", "passkey", true},
      {"password", "password", true},
      {"password anywhere", "password_confirm", true},
      {"authkey", "authkey", true},
      {"torrent pass", "TORRENT-PASS", true},
      {"info hash", " Info Hash ", true},
      {"laravel csrf", "_token", true},
      {"csrf camel case", "csrfToken", true},
      {"second factor code", "2fa_code", true},
      {"second factor code, camel case", "TfaCode", true},
      {"one-time code", "otp", true},
      {"otp uri setting", "otp_uri", true},
      {"cookie", "cookie", true},
      {"cookie header field", "cookie_header", true},
      {"site cookie named pass", "pass", true},
      {"announce key", "announcekey", true},
      {"key seed", "encryption_key_seed", true},
      {"qbittorrent password setting", "qbit_pass", true},
      {"image host key setting", "imgbb_api", true},
      {"announce url setting", "announce_url", true},
      {"login answer setting", "login_answer", true},
      {"user name", "username", true},
      {"api user", "ApiUser", true},
      {"popcron", "popcron", true},
      {"keywords", "keywords", false},
      {"key words", "key_words", false},
      {"monkey", "monkey", false},
      {"author", "author", false},
      {"user agent", "user_agent", false},
      {"hash", "hash", false},
      {"name", "name", false},
      {"title", "title", false},
      {"id", "id", false},
      {"empty", "", false},
      {"api url", "api_url", false},
      {"description", "description", false},
      {"a login state", "TfaRequired", false},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(internal::isSensitiveKey(c.key, nullptr), c.want) << c.name << ": " << c.key;
  }
  EXPECT_EQ(internal::canonicalSensitiveKey("  X-Auth_Token me "), "xauthtokenme");
  const KeySet empty;
  EXPECT_FALSE(internal::isSensitiveKey("password", &empty));
}

TEST(RedactValueTest, SecondFactorCodesAndNamedFields) {
  RunCases({
      {"2fa code", "2fa_code=123456 next", "2fa_code=[REDACTED] next"},
      {"otp code in a query", "https://t.example/login?otp=123456&x=1", "https://t.example/login?otp=[REDACTED]&x=1"},
      {"keywords stay", R"({"keywords":"drama, heist","api_key":"k"})",
       R"({"api_key":"[REDACTED]","keywords":"drama, heist"})"},
      {"keywords in a query stay", "search?keywords=heist", "search?keywords=heist"},
  });
}

TEST(RedactPrivateInfoTest, Values) {
  const json::Value in = json::Value::parse(
      R"({"z":null,"list":["plain","{\"token\":\"t\"}","42"],"passkey":"abc","n":3,"b":true,
          "note":"Cookie: a=1; b=2"})");
  const json::Value out = RedactPrivateInfo(in);
  EXPECT_EQ(json::Marshal(out),
            R"({"b":true,"list":["plain","{\"token\":\"[REDACTED]\"}","42"],"n":3,"note":"Cookie: [REDACTED]","passkey":"[REDACTED]","z":null})");
  EXPECT_TRUE(RedactPrivateInfo(json::Value()).is_null());
}

TEST(ExtractJSONBlocksTest, Spans) {
  struct BlockCase {
    std::string_view in;
    std::vector<std::pair<int64_t, int64_t>> want;
  };
  const BlockCase cases[] = {
      {"", {}},
      {"no blocks", {}},
      {R"(a {"x":1} b [2])", {{2, 9}, {12, 15}}},
      {R"({"a":{"b":[1]}})", {{0, 15}}},
      {R"({"s":"}"} )", {{0, 9}}},
      {"{ ] }", {{0, 5}}},
      {"] } {", {}},
      {R"("{quoted}" {})", {{11, 13}}},
      {"it's {} ok", {{5, 7}}},
      {"{'}' }", {{0, 6}}},
      {R"({"a\"}":1})", {{0, 10}}},
      {"\xc3\xa9{}", {{2, 4}}},
  };
  for (const BlockCase& c : cases) {
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const Block& b : ExtractJSONBlocks(c.in)) got.emplace_back(b.Start, b.End);
    EXPECT_EQ(got, c.want) << c.in;
  }
}

}  // namespace
}  // namespace pomex::redaction
