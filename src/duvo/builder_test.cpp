/*
 * Feeds release names to the shared default parser and checks the Release that comes back: its
 * fields, its tag lists and its text forms. Most of the checking rests on one table of names with
 * the JSON each must give, and SetFields drops the unset fields so that an extra field fails a
 * case just as a missing one does. The same table also serves the thread test and the prefilter
 * test, so a new row is picked up by all three. One test hands the builder tags made by hand, to
 * reach a state the lexers don't produce. The tests keep no changing state between them and need
 * no order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "duvo/parser.h"
#include "duvo/test_util.h"

namespace pomex::duvo {
namespace {

// The fields that are set: empty texts, zeros, empty lists and false left out.
nlohmann::ordered_json SetFields(const Release& r) {
  // Starts as an object because a default JSON value is null: a release with nothing set must dump
  // as {} to compare equal with an empty expected object.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Held in a named variable because items() only refers to the JSON value; called on a temporary
  // inside the loop header, it could be left pointing at a destroyed object.
  const auto all = r.ToJSON();
  for (const auto& [k, v] : all.items()) {
    // Each type check comes before its get, since get throws when the stored type doesn't fit. A
    // number counts as unset when its integer part is 0, so a row can't tell a season or episode
    // numbered 0 from one that was not found.
    if ((v.is_string() && v.get<std::string>().empty()) || (v.is_number() && v.get<int64_t>() == 0) ||
        (v.is_array() && v.empty()) || (v.is_boolean() && !v.get<bool>())) {
      continue;
    }
    // The ordered object keeps keys in the order they are added, so the result follows the order
    // in which ToJSON lists its fields. The comparison of dumped text relies on that.
    out[k] = v;
  }
  return out;
}

// One row of the table. Several rows work as near pairs in which a single word changes the
// reading: "Artist-Title-16bit-LOSSLESS-2019-GRP" is music with 16BIT under Audio, while
// "Artist-Title-16bit-2019" is an app with 16bit under Arch. When a correction pass changes, look
// at both halves of such a pair.
struct Case {
  // A plain C string, so a name with a zero byte inside can't be a row here; the odd input test
  // covers that with std::string.
  const char* name;
  // A JSON object with the set fields only, in the order ToJSON gives them. It is parsed before
  // use, so spacing doesn't matter, but the order of keys does.
  const char* want;
};

// Names with the fields each must give, and no others.
const Case kCases[] = {
      {R"(2019.Movie.Name.1080p)", R"({"Type":"movie","Title":"2019 Movie Name","Resolution":"1080p"})"},
      {R"(Title.(2019).1080p.BluRay)", R"({"Type":"movie","Title":"Title","Source":"BluRay","Resolution":"1080p","Year":2019})"},
      {R"(Movie.Name.2016.2019.05.21.720p)", R"({"Type":"episode","Title":"Movie Name 2016","Resolution":"720p","Year":2019,"Month":5,"Day":21})"},
      {R"(Movie.Name.2019.1080p.BluRay.DTS.CBR-GRP)", R"({"Type":"movie","Title":"Movie Name","Source":"BluRay","Resolution":"1080p","Year":2019,"Audio":["DTS","CBR"],"Group":"GRP"})"},
      {R"(Artist-Album-2CD-FLAC-2019-GRP)", R"({"Type":"music","Artist":"Artist","Title":"Album","Source":"CD","Year":2019,"Disc":"2x","Audio":["FLAC"],"Group":"GRP"})"},
      {R"(Artist-Title-16bit-LOSSLESS-2019-GRP)", R"({"Type":"music","Artist":"Artist","Title":"Title","Year":2019,"Audio":["16BIT","LOSSLESS"],"Group":"GRP"})"},
      {R"(BOOTLEG.Artist-Live-2019-GRP)", R"({"Type":"music","Artist":"BOOTLEG Artist","Title":"Live","Year":2019,"Group":"GRP"})"},
      {R"(Artist-Live-BOOTLEG-2019-GRP)", R"({"Type":"music","Artist":"Artist","Title":"Live","Year":2019,"Other":["BOOTLEG"],"Group":"GRP"})"},
      {R"(Artist_-_Song_Title-(BOOTLEG)-WEB-2019-GRP)", R"({"Type":"music","Artist":"Artist","Title":"Song Title","Source":"WEB","Year":2019,"Other":["BOOTLEG"],"Group":"GRP"})"},
      {R"(Some.Movie.2019.1080p.WEB-DL.DDP5.1-GRP.[abcd].[[key:val]].{{secret}})", R"({"Type":"movie","Title":"Some Movie","Source":"WEB-DL","Resolution":"1080p","Year":2019,"Audio":["DDP"],"Channels":"5.1","Group":"GRP","Meta":["key:val"],"Site":"abcd","Pass":"secret"})"},
      {R"(Show.Name.2019.05.21.Episode.Title.720p.HDTV.x264-GRP)", R"({"Type":"episode","Title":"Show Name","Subtitle":"Episode Title","Source":"HDTV","Resolution":"720p","Year":2019,"Month":5,"Day":21,"Codec":["x264"],"Group":"GRP"})"},
      {R"(Show.Name.S01.1080p.BluRay.x264-GRP)", R"({"Type":"series","Title":"Show Name","Source":"BluRay","Resolution":"1080p","Series":1,"Codec":["x264"],"Group":"GRP"})"},
      {R"(Show.Name.S01.COMPLETE.BOXSET.DVDRip)", R"({"Type":"series","Title":"Show Name","Source":"DVDRiP","Series":1,"Other":["COMPLETE","BOXSET"]})"},
      {R"(The.Title.AKA.Other.Title.2019.1080p.BluRay.x264-GRP)", R"({"Type":"movie","Title":"The Title","Alt":"Other Title","Source":"BluRay","Resolution":"1080p","Year":2019,"Codec":["x264"],"Group":"GRP"})"},
      {R"(Movie.Name.2019.Directors.Cut.1080p.BluRay.x264-GRP)", R"({"Type":"movie","Title":"Movie Name","Subtitle":"Directors Cut","Source":"BluRay","Resolution":"1080p","Year":2019,"Codec":["x264"],"Cut":["Directors.Cut"],"Group":"GRP"})"},
      {R"(Movie~Sub.Title.2019.Uncut.1080p.BluRay)", R"({"Type":"movie","Title":"Movie~Sub Title","Subtitle":"Uncut","Source":"BluRay","Resolution":"1080p","Year":2019,"Cut":["Uncut"]})"},
      {R"(Some.Title.1999.Disc.1.The.Special.Collection.Extended.Cut)", R"({"Type":"music","Artist":"Some Title","Title":"The Special Collection","Year":1999,"Disc":"D01","Cut":["Extended.Cut"]})"},
      {R"(A.B.C.2019.1080p)", R"({"Type":"movie","Title":"A.B.C.","Resolution":"1080p","Year":2019})"},
      {R"(Title.5.1.Story.2019.1080p)", R"({"Type":"movie","Title":"Title","Resolution":"1080p","Year":2019,"Channels":"5.1","Group":"Story"})"},
      {R"(Movie &amp; Friends.2019.1080p)", R"({"Type":"movie","Title":"Movie & Friends","Resolution":"1080p","Year":2019})"},
      {R"(Some+Title+Here.2019.1080p)", R"({"Type":"movie","Title":"Some Title Here","Resolution":"1080p","Year":2019})"},
      {R"(One+Two.2019.1080p)", R"({"Type":"movie","Title":"One+Two","Resolution":"1080p","Year":2019})"},
      {R"(Author Name - Book Title; A Subtitle (2019) EPUB)", R"({"Type":"book","Artist":"Author Name","Title":"Book Title","Subtitle":"A Subtitle","Year":2019,"Container":"ePub"})"},
      {R"(Author.Name-Book.Title.2019.eBook)", R"({"Type":"book","Artist":"Author Name","Title":"Book Title","Source":"eBook","Year":2019})"},
      {R"(Game.Title.Strategy.Guide.PDF)", R"({"Type":"book","Title":"Game Title Strategy Guide","Other":["Strategy.Guide"],"Container":"PDF"})"},
      {R"(Some.App.v1.2.3.WinAll.Incl.Keygen-GRP)", R"({"Type":"app","Title":"Some App","Platform":"WinAll","Version":"v1.2.3","Other":["Incl.Keygen"],"Group":"GRP"})"},
      {R"(Game.Title.PS4-CODEX)", R"({"Type":"game","Title":"Game Title","Platform":"PS4","Group":"CODEX"})"},
      {R"(Daily.Magazine.March.2019.PDF.MAGAZiNE)", R"({"Type":"magazine","Title":"Daily Magazine","Source":"MAGAZiNE","Year":2019,"Month":3,"Container":"PDF"})"},
      {R"(Movie.Name.2019.1080p.BluRay.x264-GRP.ABCD1234)", R"({"Type":"movie","Title":"Movie Name","Source":"BluRay","Resolution":"1080p","Year":2019,"Codec":["x264"],"Sum":"ABCD1234"})"},
      {R"(Movie.Name.2019.1080p.BluRay.x264.GRP)", R"({"Type":"movie","Title":"Movie Name","Source":"BluRay","Resolution":"1080p","Year":2019,"Codec":["x264"],"Group":"GRP"})"},
      {R"(Movie.Name.2019.1080p.BluRay.x264-12345)", R"({"Type":"movie","Title":"Movie Name","Source":"BluRay","Resolution":"1080p","Year":2019,"Codec":["x264"],"Group":"12345"})"},
      {R"(Artist - Title (Extended Mix) (2019) - WEB FLAC)", R"({"Type":"music","Artist":"Artist","Title":"Title","Year":2019,"Other":["REMiX"],"Cut":["Extended.Cut"],"Group":"WEB FLAC"})"},
      {R"(Artist (Live at the Hall) Encore 2019 FLAC)", R"({"Type":"music","Artist":"Artist","Title":"(Live at the Hall) Encore","Year":2019,"Audio":["FLAC"]})"},
      {R"(Show.Name.S02E05.Ep.Title.GERMAN.720p.WEB.x264-GRP)", R"({"Type":"episode","Title":"Show Name","Subtitle":"Ep Title","Source":"WEB","Resolution":"720p","Series":2,"Episode":5,"Codec":["x264"],"Language":["GERMAN"],"Group":"GRP"})"},
      {R"(Movie.Name.2019.MULTi.GERMAN.1080p.BluRay.x264-GRP)", R"({"Type":"movie","Title":"Movie Name","Source":"BluRay","Resolution":"1080p","Year":2019,"Codec":["x264"],"Language":["MULTi","GERMAN"],"Group":"GRP"})"},
      {R"(Movie.AMAZON.2019.1080p)", R"({"Type":"movie","Title":"Movie AMAZON","Resolution":"1080p","Year":2019})"},
      {R"(Show.Name.S01E01.Amazon.1080p.WEB)", R"({"Type":"episode","Title":"Show Name","Source":"WEB","Resolution":"1080p","Collection":"AMZN","Series":1,"Episode":1})"},
      {R"(Movie.Name.2019.Web.1080p)", R"({"Type":"movie","Title":"Movie Name","Source":"WEB","Resolution":"1080p","Year":2019})"},
      {R"(The.Show.2019.S01E01.1080p.NF.WEB-DL)", R"({"Type":"episode","Title":"The Show","Source":"WEB-DL","Resolution":"1080p","Collection":"NF","Year":2019,"Series":1,"Episode":1})"},
      {R"(Some.Book.Audiobook.MP3)", R"({"Type":"audiobook","Title":"Some Book","Source":"AUDiOBOOK","Audio":["MP3"]})"},
      {R"([REQ] Movie.Title.2019.Directors.Cut.2160p.UHD.BluRay.HDR10+.DV.10bit.TrueHD.Atmos.7.1.x265.REMUX.MULTi.GERMAN.R2.(Comedy).(KXQ-4821).2xDVD9.PS4.x64.v1.2.8.5GB-GRP.[abcd].mkv)", R"({"Type":"game","Title":"Movie Title 2019","Platform":"PS4","Source":"UHD.BluRay","Resolution":"2160p","Year":2019,"Version":"v1.2.8","Disc":"2x","Codec":["x265"],"HDR":["HDR10+","DV"],"BitDepth":"10BIT","Audio":["TrueHD","Atmos"],"Channels":"7.1","Other":["REMUX"],"Cut":["Directors.Cut"],"Language":["MULTi","GERMAN"],"Size":"DVD9","Region":"R2","Genre":"Comedy","ID":"KXQ-4821","Group":"GRP","Site":"abcd","Req":true,"Ext":"mkv"})"},
      {R"(Movie.Title.2019.Directors.Cut.2160p.UHD.BluRay.HDR10+.10bit.DDP5.1.x265.PROPER.GERMAN.R2.(KXQ-4821).MKV.8.5GB-GRP.[abcd].mkv)", R"({"Type":"movie","Title":"Movie Title","Subtitle":"Directors Cut","Source":"UHD.BluRay","Resolution":"2160p","Year":2019,"Codec":["x265"],"HDR":["HDR10+"],"BitDepth":"10BIT","Audio":["DDP"],"Channels":"5.1","Other":["PROPER"],"Cut":["Directors.Cut"],"Language":["GERMAN"],"Size":"8.5GB","Region":"R2","Container":"MKV","ID":"KXQ-4821","Group":"GRP","Site":"abcd","Ext":"mkv"})"},
      {R"(Movie.Name.2019.1080p.BluRay.x264-GRP.mkv)", R"({"Type":"movie","Title":"Movie Name","Source":"BluRay","Resolution":"1080p","Year":2019,"Codec":["x264"],"Group":"GRP","Ext":"mkv"})"},
      {R"(The.Show.S01E02.Episode.Title.720p.WEB-DL.DDP5.1.H.264-GRP)", R"({"Type":"episode","Title":"The Show","Subtitle":"Episode Title","Source":"WEB-DL","Resolution":"720p","Series":1,"Episode":2,"Codec":["H.264"],"Audio":["DDP"],"Channels":"5.1","Group":"GRP"})"},
      {R"(Show - 01 [1080p])", R"({"Type":"episode","Title":"Show","Episode":1,"Site":"1080p"})"},
      {R"(Movie.Name.2019-GRP_INT)", R"({"Type":"music","Title":"Movie Name","Year":2019,"Other":["INTERNAL"],"Group":"GRP"})"},
      // Context passes, release type and title rules.
      {R"(NF.2019.1080p)", R"({"Type":"movie","Title":"NF","Resolution":"1080p","Year":2019})"},
      {R"(Artist-Album-CBR-2019-GRP)", R"({"Type":"comic","Title":"Artist-Album","Year":2019,"Container":"CBR","Group":"GRP"})"},
      {R"(Artist-Title-16bit-LOSSLESS-2019-GRP)", R"({"Type":"music","Artist":"Artist","Title":"Title","Year":2019,"Audio":["16BIT","LOSSLESS"],"Group":"GRP"})"},
      {R"(Artist-Title-16bit-2019)", R"({"Type":"app","Title":"Artist-Title","Arch":"16bit","Year":2019})"},
      {R"(Star.Saga.The.Big.Box.Extended.D01.1080p)", R"({"Type":"movie","Title":"Star Saga","Subtitle":"The Big Box Extended","Resolution":"1080p","Disc":"D01","Cut":["Extended.Cut"]})"},
      {R"(Star.Saga.The.Big.Box.Extended.2001.D01.1080p)", R"({"Type":"movie","Title":"Star Saga The Big Box","Resolution":"1080p","Year":2001,"Disc":"D01","Cut":["Extended.Cut"]})"},
      {R"(Movie~Sub.2019.BluRay.1080p)", R"({"Type":"movie","Title":"Movie","Subtitle":"Sub","Source":"BluRay","Resolution":"1080p","Year":2019})"},
      {R"(Movie ~ Other Sub 2019 1080p)", R"({"Type":"movie","Title":"Movie ~ Other Sub","Resolution":"1080p","Year":2019})"},
      {R"(Author - Book Title (2019) DVDSCR EPUB)", R"({"Type":"book","Artist":"Author","Title":"Book Title DVDSCR","Year":2019,"Container":"ePub"})"},
      {R"(Book Name - 1999-2001 History PDF)", R"({"Type":"book","Artist":"Book Name","Title":"1999 History","Year":2001,"Container":"PDF"})"},
      {R"(Book.Name.Part-2.PDF)", R"({"Type":"book","Title":"Book Name Part-2","Container":"PDF"})"},
      {R"(Movie.Name.2019.1080p.BluRay3D.x264)", R"({"Type":"movie","Title":"Movie Name","Source":"BluRay3D","Resolution":"1080p","Year":2019,"Codec":["x264"]})"},
      {R"(Show.S01E01.2019.Uncut.1080p)", R"({"Type":"episode","Title":"Show","Subtitle":"Uncut","Resolution":"1080p","Year":2019,"Series":1,"Episode":1,"Cut":["Uncut"]})"},
      {R"(Artist-Title-(Original_Mix)-2019-GRP)", R"({"Type":"music","Artist":"Artist","Title":"Title","Subtitle":"Original Mix","Year":2019,"Other":["REMiX"],"Group":"GRP"})"},
      {R"(Artist-Some_Title_(Club_Mix)-WEB-2019-GRP)", R"({"Type":"music","Artist":"Artist","Title":"Some Title","Subtitle":"Club Mix","Source":"WEB","Year":2019,"Other":["REMiX"],"Group":"GRP"})"},
      {R"(Artist - Title 2019 (Remix) Encore)", R"({"Type":"music","Artist":"Artist","Title":"Title","Year":2019,"Other":["REMiX"],"Group":"Encore"})"},
      {R"(Amazon.Show.S01E01.1080p)", R"({"Type":"episode","Title":"Amazon Show","Resolution":"1080p","Series":1,"Episode":1})"},
      {R"(Movie.AMAZON.2019.1080p)", R"({"Type":"movie","Title":"Movie AMAZON","Resolution":"1080p","Year":2019})"},
      {R"(Movie.AC3.2019.1080p)", R"({"Type":"movie","Title":"Movie","Resolution":"1080p","Year":2019,"Audio":["DD"]})"},
      {R"(Win.App.v2.0.x64.Linux)", R"({"Type":"app","Title":"Win App","Platform":"Linux","Arch":"x64","Version":"v2.0"})"},
      {R"(Movie.Name.(2019).1080p.[ENG].[HIN])", R"({"Type":"movie","Title":"Movie Name","Resolution":"1080p","Year":2019,"Language":["ENGLiSH"],"Site":"HIN"})"},
      {R"(Movie.Name.2019.BDRip.x264.HUN.ENG)", R"({"Type":"movie","Title":"Movie Name","Source":"BDRiP","Year":2019,"Codec":["x264"],"Language":["HUNGARiAN","ENGLiSH"]})"},
      {R"(Show.Name.S01E05.REAL.PROPER.720p.HDTV)", R"({"Type":"episode","Title":"Show Name","Source":"HDTV","Resolution":"720p","Series":1,"Episode":5,"Other":["REAL.PROPER"]})"},
      {R"(Movie.2019.Remastered.1080p.BluRay.DTS-HD.MA.5.1.AVC.REMUX-GRP)", R"({"Type":"movie","Title":"Movie","Source":"BluRay","Resolution":"1080p","Year":2019,"Codec":["AVC"],"Audio":["DTS-HD.MA"],"Channels":"5.1","Other":["REMASTERED","REMUX"],"Group":"GRP"})"},
      {R"(Magazine.Title.No.5.2019.PDF.MAGAZiNE)", R"({"Type":"magazine","Title":"Magazine Title No 5","Source":"MAGAZiNE","Year":2019,"Container":"PDF"})"},
      {R"(Artist-Album-(CD2)-2CD-FLAC-2019)", R"({"Type":"music","Artist":"Artist","Title":"Album","Source":"CD","Year":2019,"Disc":"CD2","Audio":["FLAC"]})"},
      {R"(PS4.Magic.Words)", R"({"Type":"game","Title":"Magic Words","Platform":"PS4"})"},
      {R"(Some.Words.DTS.5.1)", R"({"Type":"movie","Title":"Some Words","Audio":["DTS"],"Channels":"5.1"})"},
      {R"(Some.Words.Strategy.Guide.PS4)", R"({"Type":"game","Title":"Some Words Strategy Guide","Platform":"PS4"})"},
      {R"(Artist-Title-LOSSLESS-16bit-2019)", R"({"Type":"music","Artist":"Artist","Title":"Title","Year":2019,"Audio":["LOSSLESS","16BIT"]})"},
      {R"(Artist-Title-(BOOTLEG)-2019)", R"({"Type":"music","Artist":"Artist","Title":"Title","Year":2019,"Other":["BOOTLEG"]})"},
      {R"(Show.Name.Special.S01.720p)", R"({"Type":"series","Title":"Show Name Special","Resolution":"720p","Series":1})"},
      {R"(Show.Name.S01E01-E03.720p)", R"({"Type":"episode","Title":"Show Name","Resolution":"720p","Series":1,"Episode":1})"},
};

// Checks two separate things for each row: that the fields are exactly the wanted ones, and that
// the tags still hold the whole name. EXPECT rather than ASSERT lets the loop go on, so one run
// reports all the rows that fail.
TEST(BuilderTest, NamesGiveTheirFields) {
  const auto& parser = DefaultParser();
  for (const auto& c : kCases) {
    const Release r = parser.ParseRelease(c.name);
    // The wanted text is parsed and dumped again so that both sides have the same spacing and
    // escapes. Comparing strings makes a failure print both records in full, followed by the name.
    EXPECT_EQ(SetFields(r).dump(), nlohmann::ordered_json::parse(c.want).dump()) << c.name;
    // Building may retype tags and clean up titles, but must not alter the text the tags were cut
    // from. For "Movie &amp; Friends.2019.1080p" the Title is "Movie & Friends", yet String must
    // still return the name with "&amp;" in it.
    EXPECT_EQ(r.String(), c.name) << "every byte of the name is in some tag";
  }
}

// Covers what the JSON table doesn't compare: the list of dates, the list of unused text tags, and
// the output of Format.
TEST(BuilderTest, PrivateLists) {
  const auto& parser = DefaultParser();
  const Release twoDates = parser.ParseRelease("Movie.Name.2016.2019.05.21.720p");
  // An ASSERT, because the lines below index the list and would read past its end if a date were
  // missing.
  ASSERT_EQ(twoDates.Dates().size(), 2u);
  // The full date comes first although it stands later in the name. It is also the one that fills
  // Year, Month and Day in the table row for this same name.
  EXPECT_EQ(twoDates.Dates()[0].Format('o'), "2019.05.21");
  // The 2016 ends up in the title, "Movie Name 2016", but stays in the list of dates, after the
  // one that was chosen.
  EXPECT_EQ(twoDates.Dates()[1].Format('o'), "2016");
  // Although its text is now part of the title, the tag must still answer that it was a date.
  EXPECT_TRUE(twoDates.Dates()[1].Was(TagType::Date));

  // Text between the title and the episode marker is left over; the last of it becomes the group.
  const Release ep = parser.ParseRelease("Show.Name.Extra.(Some.Words).S01E01.Title.720p");
  std::vector<std::string> unused;
  for (const auto& t : ep.Unused()) unused.push_back(t.Text());
  // Of the two words in the parentheses, "Words" is taken for Group and so leaves this list, which
  // keeps just "Some". "Extra" isn't here either, because the title runs up to the parenthesis and
  // includes it.
  EXPECT_EQ(unused, (std::vector<std::string>{"Some"}));
  EXPECT_EQ(ep.Group, "Words");
  EXPECT_EQ(ep.Title, "Show Name Extra");
  EXPECT_EQ(ep.Subtitle, "Title");

  const Release m = parser.ParseRelease("Movie.Name.2019.1080p");
  // The three verbs below show one release in different forms: 'q' gives the name in quotes, 's'
  // gives it as it was read, and 'e' spells out the tags.
  EXPECT_EQ(m.Format('q'), "\"Movie.Name.2019.1080p\"");
  EXPECT_EQ(m.Format('s'), "Movie.Name.2019.1080p");
  // Delimiters are tags in their own right, so this name of four parts gives seven tags. That is
  // what lets String rebuild a name byte for byte.
  EXPECT_EQ(m.Format('e'), "<Text:Movie><Delim:.><Text:Name><Delim:.><Date:2019><Delim:.><Resolution:1080p>");
}

// Checks the builder's rule for a repeated key: the first value is kept in its field and a later
// one moves to Meta instead of overwriting it or being lost.
TEST(BuilderTest, MetaKeysSeenTwice) {
  // The meta lexer takes each key once, so build from tags made by hand.
  std::vector<Tag> tags = {NewTag(TagType::Text, FindFunc(), {"Name", "Name"}),
                           NewTag(TagType::Meta, FindFunc(), {"[a]", "site", "a"}),
                           NewTag(TagType::Meta, FindFunc(), {"[b]", "site", "b"}),
                           NewTag(TagType::Meta, FindFunc(), {"[[k:v]]", "k", "v"})};
  // In each hand-made tag the first string is the whole matched text and the rest are its parts,
  // such as "[a]" with key "site" and value "a". The end passed here equals the number of tags, so
  // none of them lies beyond it.
  const Release r = DefaultBuilder()->Build(tags, 4);
  EXPECT_EQ(r.Site, "a");
  // The second site is stored as "site:b" with its key in front, since Meta is a flat list and the
  // key would otherwise be lost. It precedes "k:v" because the entries follow the order of the
  // tags.
  EXPECT_EQ(r.Meta, (std::vector<std::string>{"site:b", "k:v"}));
  const Release parsed = DefaultParser().ParseRelease("[abcd] Movie.Name.2019.[efgh]");
  EXPECT_EQ(parsed.Site, "abcd");
  // Through the parser the second bracket never becomes a site tag, so unlike the hand-made case
  // it leaves nothing in Meta.
  EXPECT_TRUE(parsed.Meta.empty());
}

// Whatever bytes come in, parsing must return a record and keep the input intact. The names cover
// empty and blank input, delimiters alone, unclosed brackets, bytes that aren't valid UTF-8, very
// long runs, and markers standing with no title.
TEST(BuilderTest, OddInputGivesARecord) {
  // About 11,000 bytes made of long runs of a single character, with a year and an episode marker
  // buried between them, so that scanning has to cross each run to find them.
  const std::string longName = std::string(5000, 'x') + ".2019." + std::string(3000, '-') + "." +
                               std::string(2000, '.') + "S01E01" + std::string(1000, '(');
  // Held as std::string so that lengths are explicit. The name with a zero byte passes 8 as its
  // length; built from the bare literal it would end after "a". The twenty nines are more than a
  // 64-bit integer can hold, so number reading has to cope with overflow.
  const std::vector<std::string> names = {
      "", " ", "\t\n", "...", ".", "-", "---", "()", "[]", "{}", "[[", "]]", "{{}}", "-={}=-", "((((((", "____", "+,+,",
      std::string(10000, '.'), std::string(10000, 'a'), longName, "\xff\xfe\xfd", "Movie\xc3.2019\xa0.1080p-GR\x80P",
      std::string("a\0b.2019", 8), "\xef\xbf\xbd", "⭐⭐⭐", "S01E01", "2019", "1080p", "-GRP", ".mkv", "[REQ]",
      "S99E99999.S00E00", "99999999999999999999.2019", "Disc.999.CD99.2CD2005",
  };
  for (const auto& n : names) {
    // No particular fields are expected here. ToJSON and SeriesEpisodes are called below just to
    // see that they return for such a record, as an exception from either would fail the test.
    const Release r = DefaultParser().ParseRelease(n);
    // Bytes that aren't valid UTF-8 must come back unchanged too, not swapped for a replacement
    // character. The message is cut to 200 characters because some of these names run to 10,000
    // bytes or more.
    EXPECT_EQ(r.String(), n) << testutil::DumpName(n).substr(0, 200);
    (void)r.ToJSON();
    (void)r.SeriesEpisodes();
  }
  // A name made of delimiters alone has tags but no text to build a title from, so the title stays
  // empty.
  EXPECT_EQ(DefaultParser().ParseRelease("...").Title, "");
  // Empty input gives no tags at all, not a single empty tag, and the end position returned with
  // them is 0.
  EXPECT_EQ(DefaultParser().Parse("").first.size(), 0u);
  EXPECT_EQ(DefaultParser().Parse("").second, 0);
}

// One parser object is shared by all the threads with no lock around it, so parsing must not
// change anything the parser, its lexers or its builder hold. A scratch buffer or cache added to
// one of them would have to be guarded or kept per call.
TEST(BuilderTest, ParsesFromManyThreadsAtOnce) {
  const auto& parser = DefaultParser();
  std::vector<std::string> want;
  // The expected dumps come from a run on this thread alone, not from the table, so this test
  // reports a difference between threads and not a wrong row. The vector is complete before a
  // thread starts and is only read afterwards.
  for (const auto& c : kCases) want.push_back(SetFields(parser.ParseRelease(c.name)).dump());
  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  // Atomic because several threads may add to it at once. Counting here leaves one check at the
  // end, in place of a failure message for each mismatch in each thread.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Captures by reference, which holds because the threads are joined before the parser
    // reference, the expected dumps or the counter go out of scope.
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        // Takes its bound from the table, so added rows are covered, and uses one index for both
        // the name and its expected dump. With 4 threads and 5 rounds each row is parsed 20 more
        // times.
        for (size_t k = 0; k < std::size(kCases); ++k) {
          if (SetFields(parser.ParseRelease(kCases[k].name)).dump() != want[k]) ++mismatches;
        }
      }
    });
  }
  // Joining comes before the counter is read, so the total is final. It is also required by the
  // language: destroying a std::thread that is still joinable ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace pomex::duvo

namespace pomex::duvo {
namespace {

// The parser's prefilter may only skip lexers that could not have matched: a parser whose
// lexers offer no prefilter patterns must give the same tags.
TEST(ParserTest, PrefilterChangesNothing) {
  auto lexers = DefaultLexers();
  for (auto& l : lexers) {
    // Lexers of another class have no such member to clear, so the cast gives null and they stay
    // as they are. Clearing happens before the parser is built, so the parser finds no patterns
    // whether it asks for them at construction or during a parse.
    if (auto* t = dynamic_cast<TagLexer*>(l.get())) t->Needs = nullptr;
  }
  auto plain = NewTagParser(taginfo::All(), lexers);
  const auto& filtered = DefaultParser();
  std::vector<std::string> names;
  for (const auto& c : kCases) names.push_back(c.name);
  // Extra names for the comparison, most of them one marker beside made-up words. If a lexer is
  // wrongly skipped, little else in the name can hide it: the marker's text turns up in a
  // different tag. The last one puts an invalid byte just before an episode marker.
  for (const char* extra : {"Qwz.(KXQ-4821).2019", "Show - 01 [1080p]", "Name (Comedy) 2019", "Qwz.DOCU.2019",
                            "Qwz.V1.2", "Qwz.2CD2005.x", "Qwz.21 January 2019", "Qwz_Vbn+Xy,Z", "x\xff.S01E01"}) {
    names.push_back(extra);
  }
  for (const auto& n : names) {
    // Compares the tags from Parse and not the Release fields, so a tag that differs is seen even
    // when it would not change a field. The message names the input, as the same check runs for
    // every name.
    EXPECT_EQ(testutil::Dump(plain->Parse(n).first), testutil::Dump(filtered.Parse(n).first)) << n;
  }
}

}  // namespace
}  // namespace pomex::duvo
