// JunitReporter and its XML writer: the one-line document byte for byte,
// every outcome's element, CDATA wrapping, attribute escaping, class names,
// and a check with xmllint that hostile names and output stay well-formed.
#include "runner/report/junit_reporter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/file.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "report_support.hpp"
#include "runner/report/xml_writer.hpp"

namespace runner {
namespace {

using namespace report_test;

// Comes out of on_run_start with no line feed after it, so the rest of the document continues on
// the same line.
const std::string DECLARATION = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// Holds the one real line feed of a document. The two empty elements follow the last testcase and
// are there even when no test ran.
const std::string DOCUMENT_END = "<system-out/><system-err/></testsuite></testsuites>\n";

Recorded<JunitReporter> junit() { return Recorded<JunitReporter>::make(); }

// Builds the expected opening from counters. The reporter takes these from the tally handed to
// on_run_finish, not by counting its entries. The space before the closing bracket is part of the
// bytes compared.
std::string suite_open(std::size_t failures, std::size_t tests, std::size_t skipped) {
  return R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures=")" +
         std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
         std::to_string(skipped) + "\" >";
}

// One finished test as the callers of document() list it. They fill it with braces, so the order
// of the fields matters. A time of std::nullopt comes out as 0 in the time attribute.
struct Result {
  TestCase test;
  TestOutcome outcome;
  std::optional<Duration> time;
  std::string output;
};

// Runs the results through a fresh reporter and returns the whole document.
std::string document(const std::vector<Result>& results, const RunTally& tally) {
  auto r = junit();
  // The shuffle seed 7 must leave no trace, since none of the expected documents has a place for
  // it.
  EXPECT_TRUE(r->on_run_start(results.size(), 7));
  for (const Result& result : results) {
    EXPECT_TRUE(r->on_test_start(result.test));
    // A timeout notice goes out for each test, passed ones included, and must not add anything to
    // the document either.
    EXPECT_TRUE(r->on_timeout(result.test));
    EXPECT_TRUE(r->on_result(done(result.test, result.outcome, result.time, result.output), tally));
  }
  // The suite tag carries totals known only at the end of the run and stands before the testcases,
  // so these are held back until on_run_finish.
  EXPECT_EQ(r.term->output(), DECLARATION) << "nothing is written while tests run";
  const auto finished = r->on_run_finish(tally);
  EXPECT_TRUE(finished);
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // string. This check keeps a failed result from being dereferenced instead.
  if (finished) {
    // The verdict is separate from the success of writing: with tally.failed at 1 the call still
    // succeeds and yields false.
    EXPECT_EQ(*finished, tally.failed == 0);
  }
  return r.term->output();
}

// The output "boom\n" turns into a CDATA section with boom, a character reference for the line
// feed and an empty section after it. The failed test shows its output although show_output is
// off.
TEST(JunitReporter, ExampleDocumentOfTwoTests) {
  RunTally tally;
  tally.total = 2;
  tally.passed = tally.failed = 1;
  const std::string doc = document({{make_test(SEED_TEST), outcome::Passed{}, std::nullopt, ""},
                                    {make_test(BROKER_TEST), outcome::Failed{}, std::nullopt, "boom\n"}},
                                   tally);
  EXPECT_EQ(
      doc,
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="1" tests="2" skipped="0" ><testcase classname="integration" name="seed_anchor_survives_brain_cycle" time="0"/><testcase classname="integration" name="broker_survives_brain_kill_and_respawns_it" time="0"><failure type="assert"/><system-out><![CDATA[boom]]>&#xA;<![CDATA[]]></system-out></testcase><system-out/><system-err/></testsuite></testsuites>)"
      "\n");
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 1);
}

TEST(JunitReporter, ElementOfEveryOutcome) {
  outcome::Benchmarked bench;
  // The benchmark row also passes a time of 1s, yet its element says 4.5: the reported time is
  // this sum, not the measured duration.
  bench.summary.sum = 4.5;
  const TestCase t = make_test("t");
  const struct {
    const char* label;
    TestOutcome outcome;
    std::optional<Duration> time;
    std::string output;
    // Lets the output of a passed test through. The failed row with output prints it even with
    // false here, while the time limit, ignored and benchmark rows print none even with true.
    bool show_output;
    // Empty for the ignored row, because such a test is counted in the suite tag but gets no
    // testcase.
    std::string element;
  } cases[] = {
      {"passed", outcome::Passed{}, std::nullopt, "hi", false,
       R"(<testcase classname="integration" name="t" time="0"/>)"},
      {"passed, output shown", outcome::Passed{}, 1500ms, "hi", true,
       R"(<testcase classname="integration" name="t" time="1.5"><system-out><![CDATA[hi]]></system-out></testcase>)"},
      {"passed, nothing to show", outcome::Passed{}, std::nullopt, "", true,
       R"(<testcase classname="integration" name="t" time="0"/>)"},
      {"failed without output", outcome::Failed{}, 2s, "", false,
       R"(<testcase classname="integration" name="t" time="2"><failure type="assert"/></testcase>)"},
      {"failed with message", outcome::FailedWithMessage{"a<b & \"c\"\nd"}, 120ms, "out", false,
       R"(<testcase classname="integration" name="t" time="0.12"><failure message="a&lt;b &amp; &quot;c&quot;&#xA;d" type="assert"/><system-out><![CDATA[out]]></system-out></testcase>)"},
      {"time limit, output never shown", outcome::TimeLimitExceeded{}, 1001ms, "late", true,
       R"(<testcase classname="integration" name="t" time="1.001"><failure type="timeout"/></testcase>)"},
      {"ignored", outcome::Ignored{}, std::nullopt, "x", true, ""},
      {"benchmark", bench, 1s, "x", true,
       R"(<testcase classname="benchmark::integration" name="t" time="4.5" />)"},
  };
  for (const auto& c : cases) {
    RunTally tally;
    tally.total = 1;
    tally.show_output = c.show_output;
    // The counters follow from the outcome so that the suite tag fits the single element. The
    // ignored row, for example, expects 0 failures, 1 test and 1 skipped.
    tally.failed = is_failure(c.outcome) ? 1 : 0;
    tally.ignored = std::holds_alternative<outcome::Ignored>(c.outcome) ? 1 : 0;
    EXPECT_EQ(document({{t, c.outcome, c.time, c.output}}, tally),
              DECLARATION + suite_open(tally.failed, 1, tally.ignored) + c.element + DOCUMENT_END)
        << c.label;
  }
}

TEST(JunitReporter, EmptyAndAllIgnoredRuns) {
  EXPECT_EQ(
      document({}, RunTally{}),
      R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="0" tests="0" skipped="0" ><system-out/><system-err/></testsuite></testsuites>)"
      "\n");
  RunTally tally;
  // Both tests count in total as well as in ignored, so the tag says 2 tests and 2 skipped. The
  // ignore message "slow" appears nowhere.
  tally.total = tally.ignored = 2;
  EXPECT_EQ(document({{ignored_test("a", "slow"), outcome::Ignored{}, std::nullopt, ""},
                      {ignored_test("b", std::nullopt), outcome::Ignored{}, std::nullopt, ""}},
                     tally),
            DECLARATION + suite_open(0, 2, 2) + DOCUMENT_END);
}

TEST(JunitReporter, EntriesKeepCompletionOrderAndAreDrained) {
  auto r = junit();
  RunTally tally;
  tally.total = tally.passed = 3;
  ASSERT_TRUE(r->on_run_start(3, std::nullopt));
  // The names arrive neither ascending nor descending, so a reporter that sorted them either way
  // would fail one of the two position checks.
  for (const char* name : {"c", "a", "b"})
    ASSERT_TRUE(r->on_result(done(make_test(name), outcome::Passed{}, std::nullopt, ""), tally));
  ASSERT_TRUE(r->on_run_finish(tally));
  const std::string doc = r.term->output();
  EXPECT_LT(doc.find(R"(name="c")"), doc.find(R"(name="a")"));
  EXPECT_LT(doc.find(R"(name="a")"), doc.find(R"(name="b")"));
  // The second call finds no entries left but still writes a suite. Its count of 3 tests comes
  // from the tally, and there is no declaration because on_run_start was not called again.
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(), doc + suite_open(0, 3, 0) + DOCUMENT_END) << "the list was emptied";
}

TEST(JunitReporter, WriteFailureStopsTheDocumentAndDropsTheRest) {
  auto r = junit();
  RunTally tally;
  tally.total = tally.passed = 2;
  ASSERT_TRUE(r->on_run_start(2, std::nullopt));
  ASSERT_TRUE(r->on_result(done(make_test("a"), outcome::Passed{}, std::nullopt, ""), tally));
  ASSERT_TRUE(r->on_result(done(make_test("b"), outcome::Passed{}, std::nullopt, ""), tally));
  // The count includes the write made by on_run_start, which is why the fourth call falls on the
  // testcase of "a".
  r.term->fail_write(4);  // declaration, <testsuites>, <testsuite>, then the first testcase
  const auto finished = r->on_run_finish(tally);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), StringTerminal::default_error());
  EXPECT_EQ(r.term->output(), DECLARATION + suite_open(0, 2, 0));
  // Just one write was set to fail, so this call succeeds. It shows that the failed finish gave up
  // both entries instead of keeping them for a retry.
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output().find("testcase"), std::string::npos);
}

TEST(JunitReporter, DiscoveryIsNotImplemented) {
  auto r = junit();
  // Braces evaluate their calls from left to right, so the three arrive in listing order. Each one
  // reports the error on its own and writes nothing.
  const IoResult results[] = {r->on_discovery_start(), r->on_test_discovered(make_test("t"), "test"),
                              r->on_discovery_finish(1, 0, 0)};
  for (const IoResult& result : results) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), platform::ErrorKind::not_found);
    EXPECT_EQ(result.error().message(), "not yet implemented!");
  }
  EXPECT_EQ(r.term->write_calls(), 0u);
}

TEST(JunitReporter, MergedDoctestTimes) {
  auto r = junit();
  // No run was started, so the element stands without a declaration. The whole number 2 is printed
  // without decimals.
  ASSERT_TRUE(r->on_merged_doctest_times(1.5, 2));
  EXPECT_EQ(r.term->output(), "<report total_time=\"1.5\" compilation_time=\"2\"></report>\n");
}

// Line feeds leave the section as character references; two in a row get no empty section between
// them, but one at either end does. The sequence that would close a section is cut before its last
// character, so "x]]>y" spans two sections. Invalid UTF-8 and characters XML 1.0 forbids, such as
// 0x01 or U+FFFE, become U+FFFD, whereas 0x7f is allowed and stays.
TEST(XmlWriter, CdataWrap) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\n", "<![CDATA[a]]>&#xA;<![CDATA[]]>"},
      {"\na", "<![CDATA[]]>&#xA;<![CDATA[a]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"<?xml", "<![CDATA[<]]><![CDATA[?xml]]>"},
      {"", "<![CDATA[]]>"},
      {"a\r\n\tb", "<![CDATA[a\r]]>&#xA;<![CDATA[\tb]]>"},
      {"bad\xFF", "<![CDATA[bad\xEF\xBF\xBD]]>"},
      {"nul\x01\x1b", "<![CDATA[nul\xEF\xBF\xBD\xEF\xBF\xBD]]>"},
      {"nonchar\xEF\xBF\xBE", "<![CDATA[nonchar\xEF\xBF\xBD]]>"},
      {"caf\xC3\xA9 \x7f", "<![CDATA[caf\xC3\xA9 \x7f]]>"},
  };
  for (const auto& [bytes, wrapped] : cases) EXPECT_EQ(cdata_wrap(bytes), wrapped) << bytes;
}

// Tab, carriage return and line feed are written as references because an XML parser turns the
// literal characters in an attribute into spaces. The control character case passes its length 5,
// since the zero byte would otherwise end the string after "ctl".
TEST(XmlWriter, AttributeEscape) {
  const std::pair<std::string, std::string> cases[] = {
      {"a<b&c\"d\ne", "a&lt;b&amp;c&quot;d&#xA;e"},
      {"it's > 1", "it&apos;s &gt; 1"},
      {"tab\tcr\r", "tab&#x9;cr&#xD;"},
      {std::string("ctl\0\x1f", 5), "ctl\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"bad\xC3", "bad\xEF\xBF\xBD"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(xml_attribute_escape(text), escaped) << text;
}

TEST(XmlWriter, ElementsNestEndInScopeAndStreamInPieces) {
  XmlWriter xml;
  xml.declaration();
  EXPECT_EQ(xml.take(), R"(<?xml version="1.0" encoding="UTF-8"?>)");
  {
    // Needs a name: the end tag is written when the handle is destroyed, so this one stays open
    // until the block ends.
    auto outer = xml.element("outer", XmlWriter::TagEnd::spaced);
    outer.attribute("a", "x\"<y\n").close_start_tag();
    EXPECT_EQ(xml.take(), R"(<outer a="x&quot;&lt;y&#xA;" >)") << "a piece ends at the start tag";
    // These handles are temporaries and end with their own statement. Without close_start_tag the
    // element closes itself in the start tag; with it, as for "kept", a separate end tag follows.
    xml.element("empty").attribute("k", "v");
    xml.element("spaced", XmlWriter::TagEnd::spaced).attribute("k", "v");
    xml.element("kept").close_start_tag();
    {
      // Its start tag is never closed by hand: the cdata call does that before writing its text.
      // The handle dies before outer, which gives the right nesting.
      auto inner = xml.element("inner");
      xml.cdata("o]]>k");
    }
  }
  xml.raw("\n");
  EXPECT_EQ(xml.take(), R"(<empty k="v"/><spaced k="v" /><kept></kept>)"
                        "<inner><![CDATA[o]]]]><![CDATA[>k]]></inner></outer>\n");
  EXPECT_EQ(xml.take(), "") << "take empties the buffer";
}

// A unit name is split at its last "::", so "net::tcp::connects" gives "net::tcp" and "connects";
// without one the class is "tests". Integration names stay whole. A doctest name is split and
// trimmed only when it has exactly one separator, so "a - b - c" stays whole under "doctest".
TEST(XmlWriter, ClassAndNameByOrigin) {
  const struct {
    const char* name;
    TestOrigin origin;
    const char* class_name;
    const char* short_name;
  } cases[] = {
      {"net::tcp::connects", TestOrigin::unit, "net::tcp", "connects"},
      {"a::b", TestOrigin::unit, "a", "b"},
      {"smoke", TestOrigin::unit, "tests", "smoke"},
      {SEED_TEST, TestOrigin::integration, "integration", SEED_TEST},
      {"a::b", TestOrigin::integration, "integration", "a::b"},
      {"src/lib.rs - parse (line 3)", TestOrigin::doctest, "src/lib.rs", "parse (line 3)"},
      {"  x  -  y ", TestOrigin::doctest, "x", "y"},
      {"no separator", TestOrigin::doctest, "doctest", "no separator"},
      {"a - b - c", TestOrigin::doctest, "doctest", "a - b - c"},
      {"what", TestOrigin::unknown, "unknown", "what"},
  };
  for (const auto& c : cases) {
    const JunitNames names = junit_class_and_name(make_test(c.name, c.origin));
    EXPECT_EQ(names.class_name, c.class_name) << c.name;
    EXPECT_EQ(names.name, c.short_name) << c.name;
  }
}

TEST(JunitReporter, HostileNamesAndOutputGiveAWellFormedDocument) {
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
  // Joins markup characters, both quotes, white space, a control character, an invalid byte, the
  // end of a CDATA section and the start of a processing instruction. It has no "::", so "m::" in
  // front of it puts the whole string into the name attribute.
  const std::string hostile = "x<y>&\"'\n\r\t\x01\xFF]]><?z";
  RunTally tally;
  tally.total = 4;
  tally.failed = 3;
  tally.passed = 1;
  // Makes the passed test print its output too, so the hostile bytes also pass through that
  // branch.
  tally.show_output = true;
  const std::string doc =
      document({{make_test(hostile, TestOrigin::unit), outcome::Passed{}, 1500ms, hostile},
                {make_test("m::" + hostile, TestOrigin::unit), outcome::FailedWithMessage{hostile},
                 std::nullopt, hostile + "\n\n"},
                {make_test(hostile + " - " + hostile, TestOrigin::doctest), outcome::Failed{}, std::nullopt,
                 "]]]]>\n<?xml?>"},
                {make_test(hostile), outcome::TimeLimitExceeded{}, 1s, hostile}},
               tally);
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 1);

  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir) << dir.error().render();
  const std::string path = dir->path() + "/report.xml";
  {
    // The inner block ends the life of the file object before xmllint opens the path.
    auto file = platform::OutputFile::create(path);
    ASSERT_TRUE(file) << file.error().render();
    ASSERT_TRUE(file->write_all(doc));
  }
  // The path is ours: the temporary directory's name is letters and digits.
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << doc;
}

}  // namespace
}  // namespace runner
