/*
 * Checks the note search at three levels: matching in a single text, the choice of probe bytes for
 * a keyword, and whole searches over a folder or one given text. Positions are compared with
 * hand-written tables and with a slow reference matcher on random and chosen texts. Whole searches
 * mostly go through run(), which executes the search on the calling thread and then drains its
 * channel into a Collected, so batches, counts and cancelling can be checked without timing. One
 * last test starts a real thread.
 */
#include "notes/search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>

#include "notes/search_forms.h"
#include "support/temp_dir.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::notes {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

struct Pos {
  std::uint64_t line, column, offset;
  bool operator==(const Pos&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pos& p) {
  return os << "{" << p.line << "," << p.column << "," << p.offset << "}";
}

// The path "n.txt" is fixed here and in reference(). The default limit applies to this matcher
// alone, so texts compared with the reference must give fewer hits than that.
std::vector<SearchHit> hits_of(std::string_view text, std::string_view keyword, bool ignore_case = true,
                            std::size_t limit = MAX_SEARCH_HITS) {
  std::vector<SearchHit> hits;
  search_lines("n.txt", text, keyword, ignore_case, hits, limit);
  return hits;
}

std::vector<Pos> positions(const std::vector<SearchHit>& hits) {
  std::vector<Pos> out;
  for (const auto& h : hits) out.push_back({h.line, h.column, h.offset});
  return out;
}

struct LinesCase {
  std::string label;
  std::string text;
  std::string keyword;
  bool ignore_case;
  std::vector<Pos> expected;
};

class SearchLinesTable : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SearchLinesTable, FindsExpectedPositions) {
  const auto& c = GetParam();
  EXPECT_EQ(positions(hits_of(c.text, c.keyword, c.ignore_case)), c.expected);
}

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.label; }

// Matches do not overlap, so "aaa" holds "aa" once. Folding maps one character to one character,
// which is why U+0130, whose full lower-case form has two, matches itself alone. "@" and "`"
// differ by the same bit as "A" and "a", as do "[" and "{", so the cases with them fail if that
// bit is ignored for more than letters. Literals like "\xFF" "ab" are split because the hex escape
// would otherwise take in the letters that follow.
const LinesCase kLinesCases[] = {
    {"EmptyKeyword", "abc", "", true, {}},
    {"NoOverlapEven", "aaaa", "aa", false, {{1, 1, 0}, {1, 3, 2}}},
    {"NoOverlapOdd", "aaa", "aa", false, {{1, 1, 0}}},
    {"IgnoreCaseFindsAllForms", "ABC abc aBc", "Abc", true, {{1, 1, 0}, {1, 5, 4}, {1, 9, 8}}},
    {"ExactCaseOnlyItself", "ABC Abc aBc", "Abc", false, {{1, 5, 4}}},
    {"CapitalIWithDotOnlyMatchesItself", "\u0130 i I", "\u0130", true, {{1, 1, 0}}},
    {"SmallIDoesNotMatchCapitalIWithDot", "\u0130 i I", "i", true, {{1, 3, 2}, {1, 5, 4}}},
    {"CrLfKeptInOffsets", "ab\r\ncd", "cd", true, {{2, 1, 4}}},
    {"EmojiCountAsOneCharacter", "\U0001F600\U0001F600x\n\U0001F600y", "y", true, {{2, 2, 5}}},
    {"EmptyLastLineNeverMatches", "x\n", "x", true, {{1, 1, 0}}},
    {"NonAsciiLetterFolded", "\u00C4 \u00E4", "\u00E4", true, {{1, 1, 0}, {1, 3, 2}}},
    {"ChineseKeyword", "這是中文，中文\n中", "中文", true, {{1, 3, 2}, {1, 6, 5}}},
    {"KelvinSignFoldsToK", "\u212A\u212A\nab K", "k", true, {{1, 1, 0}, {1, 2, 1}, {2, 4, 6}}},
    {"KelvinSignInKeywordMatchesEveryK", "kelvin KELVIN \u212Aelvin", "\u212Aelvin", true, {{1, 1, 0}, {1, 8, 7}, {1, 15, 14}}},
    // Each character is lower-cased on its own: a long s is already lower case. A capital
    // sigma becomes the medial one, so the final sigma folds as the medial one too.
    {"LongSOnlyMatchesItself", "\u017Fein sein SEIN", "\u017Fein", true, {{1, 1, 0}}},
    {"SDoesNotMatchLongS", "\u017Fein sein SEIN", "sein", true, {{1, 6, 5}, {1, 11, 10}}},
    {"FinalSigmaWordFindsCapitals", "\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2 \u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3",
     "\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2", true, {{1, 1, 0}, {1, 9, 8}}},
    {"CapitalsFindFinalSigmaWord", "\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2 \u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3",
     "\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", true, {{1, 1, 0}, {1, 9, 8}}},
    {"FinalSigmaKeptApartWithCaseKept", "\u03BF\u03C2 \u03BF\u03C3", "\u03BF\u03C2", false, {{1, 1, 0}}},
    {"CapitalIWithDotWordOnlyMatchesItself", "\u0130stanbul istanbul ISTANBUL", "\u0130STANBUL", true, {{1, 1, 0}}},
    {"InvalidBytesCountAsOneCharacter", "\xFF" "ab", "ab", true, {{1, 2, 1}}},
    {"ReplacementCharacterMatchesInvalidBytes", "a\xFF" "b\xEF\xBF\xBD", "\uFFFD", true, {{1, 2, 1}, {1, 4, 3}}},
    {"KeywordWithLineFeedNeverMatches", "a\nb", "a\nb", true, {}},
    {"OnlyLettersFolded", "A` a@ A@ Z[ z{", "a@", true, {{1, 4, 3}, {1, 7, 6}}},
    {"OnlyLettersFoldedAtEdges", "@Z[`z{", "z[", true, {{1, 2, 1}}},
    {"MatchOnLaterLines", "one\ntwo\r\nthree two", "TWO", true, {{2, 1, 4}, {3, 7, 15}}},
};

INSTANTIATE_TEST_SUITE_P(SearchLines, SearchLinesTable, ::testing::ValuesIn(kLinesCases),
                         [](const auto& info) { return info.param.label; });

TEST(SearchLines, HitCarriesLineWithoutCarriageReturnAndCutTo240Characters) {
  // Two carriage returns stand before the line feed, and both must be gone from the context line.
  auto hits = hits_of("ab\r\r\ncd", "ab");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].line_text, "ab");
  EXPECT_EQ(hits[0].path, "n.txt");
  EXPECT_EQ(hits[0].length, 2u);

  std::string line;
  // 289 three-byte characters put the keyword at column 290, beyond the 240 characters shown, so
  // the context line does not contain its own hit. The offset adds the six characters of
  // "first\n", and the shown part is 240 * 3 = 720 bytes.
  for (int i = 0; i < 289; ++i) line += "\u4E00";
  line += "needle";
  hits = hits_of("first\n" + line, "needle");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].column, 290u);
  EXPECT_EQ(hits[0].offset, 6u + 289u);
  EXPECT_EQ(utf8::char_count(hits[0].line_text), HIT_LINE_CHARS);
  EXPECT_EQ(hits[0].line_text, line.substr(0, 240 * 3));
}

TEST(SearchLines, LimitCountsOnlyThisCall) {
  // Five entries stand for hits of earlier calls. The text holds four matches, the limit lets two
  // in, and 5 + 2 makes 7.
  std::vector<SearchHit> hits(5);
  search_lines("a", "x x x x", "x", false, hits, 2);
  EXPECT_EQ(hits.size(), 7u);
}

// The literal algorithm: each line turned into folded characters, the keyword compared at
// every position; the context line taken from the decoded line itself. The fast matcher must
// agree with it on any text.
std::vector<SearchHit> reference(std::string_view text, std::string_view keyword, bool ignore_case) {
  std::vector<SearchHit> out;
  // Decoding turns invalid bytes into U+FFFD, so a keyword with that character matches them here
  // too.
  std::u32string k = utf8::to_u32(keyword);
  if (k.empty()) return out;
  // The positions below are taken from the folded line, which is right only because fold_chars
  // keeps the number of characters.
  if (ignore_case) k = unicode::fold_chars(k);
  const std::u32string all = utf8::to_u32(text);
  std::uint64_t line_no = 0, start = 0;
  std::size_t from = 0;
  while (true) {
    const std::size_t nl = all.find(U'\n', from);
    std::u32string line = all.substr(from, nl == std::u32string::npos ? std::u32string::npos : nl - from);
    ++line_no;
    // Carriage returns are stripped from this copy alone; the line keeps them, since they count
    // towards the offsets of later lines.
    std::u32string shown = line;
    while (!shown.empty() && shown.back() == U'\r') shown.pop_back();
    shown = shown.substr(0, HIT_LINE_CHARS);
    const std::u32string folded = ignore_case ? unicode::fold_chars(line) : line;
    // Written as a sum because the sizes are unsigned: subtracting the keyword's length from that
    // of a shorter line would wrap round to a huge number.
    for (std::size_t i = 0; i + k.size() <= folded.size();) {
      if (folded.compare(i, k.size(), k) == 0) {
        out.push_back({"n.txt", utf8::from_u32(shown), line_no, i + 1, start + i, k.size()});
        // Skips the whole match, which is what rules out overlapping hits.
        i += k.size();
      } else {
        ++i;
      }
    }
    // The extra one is the line feed, which find() left out of the line.
    start += line.size() + 1;
    // Tested at the end so that the part after the last line feed is searched too. If that part is
    // empty, from equals the text's size, which substr still accepts.
    if (nl == std::u32string::npos) break;
    from = nl + 1;
  }
  return out;
}

// The ASSERT macros leave just this helper, not the test that called it, so a caller with a long
// loop has to check for a fatal failure itself.
void expect_same_hits(const std::string& text, const std::string& keyword, bool ignore_case) {
  const auto found = hits_of(text, keyword, ignore_case);
  const auto expected = reference(text, keyword, ignore_case);
  ASSERT_EQ(found.size(), expected.size()) << "text [" << text << "] keyword [" << keyword << "] ignore_case " << ignore_case;
  for (std::size_t i = 0; i < found.size(); ++i) {
    ASSERT_EQ(positions({found[i]}), positions({expected[i]})) << "text [" << text << "] keyword [" << keyword << "] hit " << i;
    ASSERT_EQ(found[i].line_text, expected[i].line_text) << "text [" << text << "] keyword [" << keyword << "] hit " << i;
    ASSERT_EQ(found[i].length, expected[i].length);
  }
}

// Letters whose case forms differ in byte length (Kelvin and Angstrom signs, sharp s, Ohm
// sign, U+023A/U+2C65), forms that differ in their lead byte (Greek, Cyrillic), and
// invalid bytes, so that lines grow and shrink by different amounts when folded.
const std::vector<std::string> kAlphabet = {
    "a", "A", "k", "K", "\u212A", "\u0130", "i", "I", "\u00E4", "\u00C4", "\u01C4", "\u01C5", "\u01C6", "中", "\r",
    "\n", " ", "\U0001F600", "\u023A", "\u2C65", "\xFF", "\xE4\xB8", "\x80", "\u00E5", "\u00C5", "\u212B", "\u00DF",
    "\u1E9E", "s", "S", "\u017F", "\u03C9", "\u03A9", "\u2126", "\u03CC", "\u038C", "\u03C2", "\u03C3", "\u03A3",
    "\u0440", "\u0420", "\u0451", "\u0401", "\u00E9", "\u00C9", "c", "\U00010428", "\U00010400"};

TEST(SearchLines, AgreesWithCharacterByCharacterComparisonOnRandomTexts) {
  // A fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  for (int round = 0; round < 6000; ++round) {
    std::string text, keyword;
    // Mostly short texts; every tenth one long enough to cross the scan's blocks.
    const int text_len = static_cast<int>(random() % (round % 10 == 0 ? 600 : 60));
    for (int i = 0; i < text_len; ++i) text += kAlphabet[pick(random)];
    const int keyword_len = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < keyword_len; ++i) {
      std::string c = kAlphabet[pick(random)];
      // A keyword with a line feed can never match and would waste the round.
      if (c == "\n") c = "a";
      // The keyword has to be valid UTF-8; U+FFFD takes the place of broken bytes and still
      // matches those in the text.
      if (c == "\xFF" || c == "\xE4\xB8" || c == "\x80") c = "\uFFFD";
      keyword += c;
    }
    // One round in four keeps the case. Of the long texts, made when round is a multiple of 10,
    // every second one does, so both modes cross the scan's blocks.
    const bool ignore_case = round % 4 != 0;
    expect_same_hits(text, keyword, ignore_case);
    // Stops at the first mismatch; otherwise thousands of further rounds could fail and bury it.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Words of the kinds people search for, in texts that hold them in other case forms.
TEST(SearchLines, AgreesWithCharacterByCharacterComparisonOnWords) {
  // The text mixes case forms on purpose: "backup" is found twice when case is ignored, in the
  // first line and before the invalid byte's line ends, but once when it is kept.
  const std::string text =
      "Backup of the WORK link \u212Aink\n"
      "\u212B\n\u2C65 \u023A caf\u00C9 Caf\u00E9 STRA\u1E9EE stra\u00DFe\r\n"
      "\u039B\u038C\u0393\u039F\u03A3 \u03BB\u03CC\u03B3\u03BF\u03C2 \u041F\u0420\u0418\u0412\u0415\u0422 "
      "\u043F\u0440\u0438\u0432\u0435\u0442\n\xFF\u2126mega \u03C9MEGA backup\n"
      "\u1E9EEN \u00DFen wor\u212A \u212Bngstr\u00F6m \u00C5NGSTR\u00D6M \u1E9E\u00DF\u1E9E";
  for (const char* keyword : {"backup", "work", "link", "k", "caf\u00E9", "stra\u00DFe", "\u00DF", "\u2C65",
                              "\u00E5", "\u03BB\u03CC\u03B3\u03BF\u03C2", "\u03C3", "\u043F\u0440\u0438\u0432\u0435\u0442",
                              "\u03C9mega", "\uFFFD\u03C9", "e stra", "\u2126", "\u00DFen", "wor\u212A",
                              "\u00E5ngstr\u00F6m", "\u00DF\u00DF", "n \u00DF"}) {
    expect_same_hits(text, keyword, true);
    expect_same_hits(text, keyword, false);
  }
}

// The scan looks first at the keyword's rarest bytes, also where they belong to a letter
// whose case forms differ in byte length ("ß" and "ẞ", "k" and the Kelvin sign), rather than
// at the longest run of letters whose forms keep one length.
TEST(KeywordForms, ProbesTheRarestLetterEvenWhenItsCasesDifferInLength) {
  const struct {
    const char* keyword;
    std::set<std::size_t> offsets;
  } cases[] = {
      {"stra\u00DFe", {4, 5}},  // the two bytes of "ß", not "tra"
      {"\u00DFen", {0, 1}},
      {"link", {0, 3}},  // "l" and the first byte of any "k"
      {"work", {0, 3}},
  };
  for (const auto& c : cases) {
    // The keywords are already in lower case, so decoding alone gives the folded form.
    const auto folded = utf8::to_u32(c.keyword);
    const auto [first, second] = KeywordForms(folded, true).probe_offsets();
    // Compared as a set, since the order in which the two offsets are returned does not matter.
    EXPECT_EQ((std::set<std::size_t>{first, second}), c.offsets) << c.keyword;
  }
}

// Folding shrinks the first line (the Angstrom sign) by as much as it grows the second
// (U+023A): the context line must still be the hit's own.
TEST(SearchLines, ContextLineIsTheHitsOwnWhenFoldsChangeLineLengthsUnevenly) {
  // In bytes, U+212B folds from 3 to 2 and U+023A from 2 to 3, so the whole text has 10 bytes
  // before and after. An unchanged total therefore does not mean that byte positions in the folded
  // text fit the original.
  const auto hits = hits_of("\u212B\n\u2C65 \u023A", "\u2C65");
  ASSERT_EQ(hits.size(), 2u);
  for (const auto& hit : hits) EXPECT_EQ(hit.line_text, "\u2C65 \u023A");
  EXPECT_EQ(positions(hits), (std::vector<Pos>{{2, 1, 2}, {2, 3, 4}}));
}

TEST(HasBinaryExtension, ByLastDotIgnoringAsciiCase) {
  for (const auto* name : {"Photo.JPG", "archive.tar", "x.SQLite", "a.b.7z"}) EXPECT_TRUE(has_binary_extension(name)) << name;
  // A leading dot starts a hidden name and not an extension, a bare "zip" has no dot, and "zipx"
  // must not pass for "zip".
  for (const auto* name : {"notes.txt.bak", "file.", "Makefile", ".png", "zip", "a.zipx"}) {
    EXPECT_FALSE(has_binary_extension(name)) << name;
  }
}

// Runs a search on the calling thread and collects its messages.
struct Collected {
  // Kept apart rather than joined, so that tests can check where one batch ends and the next
  // begins.
  std::vector<std::vector<SearchHit>> batches;
  // Empty until the closing message arrives, which lets run() notice a batch that comes after it.
  std::optional<SearchMsg::Done> done;
  int repaints = 0;
  int messages = 0;
  std::vector<SearchHit> all_hits() const {
    std::vector<SearchHit> all;
    for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
};

// run_search returns only when the search is over, so the messages wait in the channel and are
// read afterwards. The callback captures out by reference, which is fine because it is called
// before this function returns. Search number 7 must come back in each message, and case is
// ignored.
Collected run(SearchScope scope, std::string keyword, std::function<void(const SearchChannel&)> on_repaint = {}) {
  auto channel = make_channel<SearchMsg>();
  Collected out;
  SearchRequest request{channel, std::move(keyword), std::move(scope),
                        [&] {
                          ++out.repaints;
                          if (on_repaint) on_repaint(channel);
                        },
                        std::make_shared<std::atomic<bool>>(false), 7, true};
  run_search(std::move(request));
  while (auto msg = channel->try_recv()) {
    ++out.messages;
    if (auto* batch = std::get_if<SearchMsg::Batch>(&msg->value)) {
      EXPECT_EQ(batch->search_id, 7u);
      EXPECT_FALSE(out.done) << "batch after done";
      out.batches.push_back(batch->hits);
    } else {
      const auto& done = std::get<SearchMsg::Done>(msg->value);
      EXPECT_EQ(done.search_id, 7u);
      out.done = done;
    }
  }
  return out;
}

// The keys of unsaved are paths relative to root, in the form in which hits report them.
SearchScope folder(const stdfs::path& root, std::map<std::string, std::string> unsaved = {}) {
  return SearchScope{SearchScope::Folder{root, std::move(unsaved)}};
}

// A set hides both the order of the folder walk and repeated hits in one file, so use the totals
// to check counts.
std::set<std::string> hit_paths(const Collected& c) {
  std::set<std::string> paths;
  for (const auto& h : c.all_hits()) paths.insert(h.path);
  return paths;
}

TEST(FolderSearch, SkipsIgnoredBinaryAndLinkedEntriesButEntersTheRoot) {
  TempDir temp;
  // The root's own name begins with a dot and would be ignored as an entry below another folder,
  // so the ignore rule must apply to what is inside the root and not to the root.
  const auto root = temp / ".notes";
  for (const auto* name : {"a.txt", "Sub/b.md", "notes.txt.bak", "file.", "Makefile", "Photo.JPG", "archive.tar",
                           ".hidden.txt", ".git/x.txt", "~$x.txt", "a.tmp", "Sub/x~"}) {
    testing::write_file(root / name, "word");
  }
  // A second folder outside the root: its note would show up if the walk followed the link. The
  // link to a.txt would likewise add a file to the five expected.
  TempDir outside;
  testing::write_file(outside / "o.txt", "word");
  stdfs::create_directory_symlink(outside.path(), root / "linked");
  stdfs::create_symlink(root / "a.txt", root / "link.txt");
  testing::write_file(root / std::string("bad\xFF.txt"), "word");
  const auto c = run(folder(root), "WORD");
  EXPECT_EQ(hit_paths(c), (std::set<std::string>{"a.txt", "Sub/b.md", "notes.txt.bak", "file.", "Makefile"}));
  ASSERT_TRUE(c.done);
  EXPECT_EQ(c.done->files_searched, 5u);
  EXPECT_EQ(c.done->total, 5u);
  EXPECT_FALSE(c.done->cancelled);
  EXPECT_FALSE(c.done->limit_reached);
}

TEST(FolderSearch, ZeroByteInFirst8192BytesSkipsFileAndMarkIsStripped) {
  TempDir temp;
  // The zero byte lands at index 8191, the last one looked at; in the other text it is at index
  // 8192, just past the check, so that file counts as text.
  std::string skipped(8191, 'w');
  skipped += '\0';
  skipped += "word";
  std::string searched(8192, 'w');
  searched += '\0';
  searched += "word";
  testing::write_file(temp / "skipped.txt", skipped);
  testing::write_file(temp / "searched.txt", searched);
  testing::write_file(temp / "bom.txt", "\xEF\xBB\xBFword");
  const auto c = run(folder(temp.path()), "word");
  EXPECT_EQ(hit_paths(c), (std::set<std::string>{"searched.txt", "bom.txt"}));
  EXPECT_EQ(c.done->files_searched, 2u);
  for (const auto& h : c.all_hits()) {
    if (h.path == "bom.txt") {
      // The three bytes of the mark are removed before counting, so the first letter is at offset
      // 0.
      EXPECT_EQ(h.offset, 0u);
    }
  }
}

// Text in the sniffed head, zeros (a hole) after it.
void sparse_file(const stdfs::path& path, std::uint64_t size) {
  // The head holds no zero byte, so the file passes as text in spite of the zeros that follow, and
  // "word" comes right after the checked part.
  testing::write_file(path, std::string(BINARY_SNIFF_BYTES, 'x') + "\nword\n");
  // Growing a file with truncate() fills it with zeros that need not be written out, so a file at
  // the size limit stays cheap to make.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

TEST(FolderSearch, FileOfExactlyTheSizeLimitIsSearchedOneByteMoreIsNot) {
  TempDir temp;
  sparse_file(temp / "limit.txt", MAX_SEARCH_FILE_BYTES);
  sparse_file(temp / "over.txt", MAX_SEARCH_FILE_BYTES + 1);
  const auto c = run(folder(temp.path()), "word");
  EXPECT_EQ(hit_paths(c), std::set<std::string>{"limit.txt"});
  EXPECT_EQ(c.done->files_searched, 1u);
}

// Notes are first read in pieces: a word across the edge of two pieces, in any of its case
// forms, is found like any other, with its place in the whole note.
TEST(FolderSearch, FindsAWordAcrossTheEdgeOfTheReadPieces) {
  TempDir temp;
  std::vector<std::string> names;
  // Tests the first edge and a later one, since reading on from piece to piece could go wrong
  // after the first.
  for (const std::size_t edge : {SEARCH_PIECE_BYTES, 3 * SEARCH_PIECE_BYTES}) {
    for (const char* word : {"STRA\u1E9EE", "stra\u00DFe"}) {
      // The longer word takes eight bytes, 4 + 3 + 1, so 1 to 8 bytes before the edge splits it
      // after each byte in turn, inside the three-byte letter too, and finally ends it right at
      // the edge. Two edges, two words and eight positions give 32 files with one hit each.
      for (std::size_t before = 1; before < 9; ++before) {
        const std::string name = std::to_string(names.size()) + ".txt";
        testing::write_file(temp / name, std::string(edge - before, 'x') + word + "\n");
        names.push_back(name);
      }
    }
  }
  const auto c = run(folder(temp.path()), "Stra\u00DFe");
  EXPECT_EQ(c.done->total, names.size());
  EXPECT_EQ(hit_paths(c), std::set<std::string>(names.begin(), names.end()));
  for (const auto& h : c.all_hits()) EXPECT_EQ(h.line, 1u);
}

// A note that fits in one piece is searched in it; a longer one whose first piece holds a
// hit is still searched whole, up to its last byte.
TEST(FolderSearch, FindsEveryHitOfNotesAroundThePieceSize) {
  TempDir temp;
  std::map<std::string, std::uint64_t> expected_offsets;
  for (const std::size_t size : {std::size_t{20}, SEARCH_PIECE_BYTES - 1, SEARCH_PIECE_BYTES, SEARCH_PIECE_BYTES + 1,
                                 SEARCH_PIECE_BYTES + 9, 2 * SEARCH_PIECE_BYTES + 5}) {
    // "\u1E9E" takes three bytes and one character.
    const std::string name = std::to_string(size) + ".txt";
    // The first word takes 8 bytes and the last 7, hence size - 15 bytes of filler. The first is 6
    // characters long, so the second starts at offset 6 + size - 15: with size 20, at 11.
    testing::write_file(temp / name, "stra\u1E9Ee" + std::string(size - 15, 'x') + "STRA\u00DFE");
    expected_offsets[name] = size - 15 + 6;
  }
  const auto c = run(folder(temp.path()), "Stra\u00DFe");
  EXPECT_EQ(c.done->total, 2 * expected_offsets.size());
  std::map<std::string, std::vector<std::uint64_t>> offsets;
  for (const auto& h : c.all_hits()) offsets[h.path].push_back(h.offset);
  for (const auto& [name, last] : expected_offsets) {
    EXPECT_EQ(offsets[name], (std::vector<std::uint64_t>{0, last})) << name;
  }
}

TEST(FolderSearch, UnsavedTextReplacesFileAndIsSearchedEvenWithoutFile) {
  TempDir temp;
  testing::write_file(temp / "open.txt", "old word");
  testing::write_file(temp / "other.txt", "word");
  auto c = run(folder(temp.path(), {{"open.txt", "new\nword word"}}), "word");
  EXPECT_EQ(c.done->files_searched, 2u);
  EXPECT_EQ(c.done->total, 3u);
  for (const auto& h : c.all_hits()) {
    if (h.path == "open.txt") {
      EXPECT_EQ(h.line, 2u);
    }
  }

  c = run(folder(temp.path(), {{"Unsaved/new.txt", "word"}}), "word");
  // Both files on disk are counted but the unsaved note is not, although its hit is part of the
  // total.
  EXPECT_EQ(c.done->files_searched, 2u);
  EXPECT_EQ(c.done->total, 3u);
  EXPECT_TRUE(hit_paths(c).contains("Unsaved/new.txt"));

  // A missing folder is no error: no file is searched, yet the unsaved text still gives its hit.
  c = run(folder(temp / "missing", {{"open.txt", "word"}}), "word");
  EXPECT_EQ(c.done->files_searched, 0u);
  EXPECT_EQ(c.done->total, 1u);
}

// Puts the word on a line of its own each time, so the count is also the number of hits to expect.
std::string lines_of(std::string_view word, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += word;
    text += '\n';
  }
  return text;
}

TEST(FolderSearch, BatchesWhenAtLeast200PendingAfterAFile) {
  TempDir temp;
  for (const auto* name : {"a/1.txt", "a/2.txt", "a/3.txt"}) testing::write_file(temp / name, lines_of("hit", 150));
  const auto c = run(folder(temp.path()), "hit");
  std::vector<std::size_t> sizes;
  for (const auto& b : c.batches) sizes.push_back(b.size());
  // The first file leaves 150 hits pending, below 200; the second brings them to 300 and all go
  // out together, since the check comes after a whole file. The last 150 are sent at the end.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{300, 150}));
  EXPECT_EQ(c.done->total, 450u);
  // Two batches and the closing message, each followed by one repaint request.
  EXPECT_EQ(c.repaints, c.messages);
}

TEST(FolderSearch, StopsAtExactlyTheHitLimit) {
  TempDir temp;
  testing::write_file(temp / "a.txt", lines_of("hit", 6000));
  // The two files hold 10500 hits together, more than the limit, so the result is the same
  // whichever file the walk meets first.
  testing::write_file(temp / "b.txt", lines_of("hit", 4500));
  const auto c = run(folder(temp.path()), "hit");
  EXPECT_EQ(c.all_hits().size(), MAX_SEARCH_HITS);
  EXPECT_EQ(c.done->total, MAX_SEARCH_HITS);
  EXPECT_TRUE(c.done->limit_reached);

  const auto file = run(SearchScope{SearchScope::File{"a.txt", lines_of("hit", 10500)}}, "hit");
  EXPECT_EQ(file.all_hits().size(), MAX_SEARCH_HITS);
  EXPECT_TRUE(file.done->limit_reached);
  EXPECT_EQ(file.done->files_searched, 1u);
}

TEST(FolderSearch, CancelEndsWalkButSendsHitsFoundSoFar) {
  TempDir temp;
  for (const auto* name : {"1.txt", "2.txt", "3.txt"}) testing::write_file(temp / name, lines_of("hit", 200));
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  auto channel = make_channel<SearchMsg>();
  // The repaint request after the first batch sets the cancel flag. The search runs on this
  // thread, so the flag is set at a known point: after one file, whose 200 hits are just enough
  // for a batch.
  SearchRequest request{channel, "hit", folder(temp.path(), {{"x", "hit"}}), [&] { *cancel = true; }, cancel, 1,
                        false};
  run_search(std::move(request));
  auto first = channel->try_recv();
  ASSERT_TRUE(first);
  ASSERT_EQ(std::get<SearchMsg::Batch>(first->value).hits.size(), 200u);
  // The unsaved text is still searched after the walk ends.
  auto second = channel->try_recv();
  ASSERT_EQ(std::get<SearchMsg::Batch>(second->value).hits.size(), 1u);
  const auto done = std::get<SearchMsg::Done>(channel->try_recv()->value);
  EXPECT_TRUE(done.cancelled);
  EXPECT_EQ(done.files_searched, 1u);
  // 200 hits from the one file walked and one from the unsaved text.
  EXPECT_EQ(done.total, 201u);
}

TEST(FileSearch, SearchesTheGivenTextOnly) {
  // The path is merely a label for the hits; no such file exists, as the text comes with the
  // request.
  const auto c = run(SearchScope{SearchScope::File{"Work/a.txt", "x\nA b a"}}, "a");
  ASSERT_EQ(c.batches.size(), 1u);
  EXPECT_EQ(positions(c.batches[0]), (std::vector<Pos>{{2, 1, 2}, {2, 5, 6}}));
  EXPECT_EQ(c.batches[0][0].path, "Work/a.txt");
  EXPECT_EQ(c.done->total, 2u);
  EXPECT_EQ(c.done->files_searched, 1u);

  const auto none = run(SearchScope{SearchScope::File{"a.txt", "x"}}, "a");
  EXPECT_TRUE(none.batches.empty());
  // Without hits no empty batch is sent, just the closing message.
  EXPECT_EQ(none.messages, 1);
}

TEST(SpawnSearchThread, ReportsOverTheChannelWithItsNumber) {
  TempDir temp;
  testing::write_file(temp / "a.txt", "find me");
  auto channel = make_channel<SearchMsg>();
  const auto handle = spawn_search_thread(42, folder(temp.path()), "ME", true, channel, [] {});
  EXPECT_EQ(handle.search_id, 42u);
  EXPECT_FALSE(handle.cancel->load());
  // One deadline covers both waits, so a lost message fails the test after 30 seconds at most
  // instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto batch = channel->recv_until(deadline);
  ASSERT_TRUE(batch);
  EXPECT_EQ(std::get<SearchMsg::Batch>(batch->value).search_id, 42u);
  auto done = channel->recv_until(deadline);
  ASSERT_TRUE(done);
  EXPECT_EQ(std::get<SearchMsg::Done>(done->value).total, 1u);
}

}  // namespace
}  // namespace qmrx::notes
