// PrettyReporter: whole transcripts of runs and listings, compared byte for
// byte, with colour calls visible as markers of the recording terminal.
#include "runner/report/pretty_reporter.hpp"

#include <gtest/gtest.h>

#include <string>

#include "report_support.hpp"

namespace runner {
namespace {

using namespace report_test;

// The defaults describe a parallel run without colour or time limits. The order of the parameters
// differs from that of make(), which takes the name width second; bool and std::size_t convert to
// each other silently, so a swapped pair would still compile.
Recorded<PrettyReporter> pretty(bool colour = false, bool multithreaded = true,
                                std::optional<TimeLimits> limits = std::nullopt, std::size_t name_width = 0) {
  auto recorded = Recorded<PrettyReporter>::make(colour, name_width, multithreaded, limits);
  return recorded;
}

// Ends with a line feed of its own. The section writer adds another after the output, which shows
// as a blank line in the transcripts.
const std::string CAPTURED =
    "thread 'broker_survives_brain_kill_and_respawns_it' panicked at "
    "suite/brain_split.cpp:120:5:\nbroker died\n";

TEST(PrettyReporter, PassingParallelRun) {
  auto r = pretty();
  RunTally tally;
  ASSERT_TRUE(r->on_run_start(2, std::nullopt));
  // With several threads a start writes nothing: each name appears once in the transcript, on the
  // line written by on_result. Otherwise lines of tests running side by side would mix.
  ASSERT_TRUE(r->on_test_start(make_test(SEED_TEST)));
  ASSERT_TRUE(r->on_test_start(make_test(BROKER_TEST)));
  ASSERT_TRUE(r->on_result(done(make_test(SEED_TEST), outcome::Passed{}, std::nullopt, ""), tally));
  ASSERT_TRUE(r->on_result(done(make_test(BROKER_TEST), outcome::Passed{}, std::nullopt, ""), tally));
  // The counters are filled in only now, after both results. The result lines do not depend on
  // them; the summary does, and 12340ms becomes 12.34s.
  tally.total = tally.passed = 2;
  tally.exec_time = 12340ms;
  const auto finished = r->on_run_finish(tally);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(*finished);
  EXPECT_EQ(r.term->output(),
            "\nrunning 2 tests\n"
            "test seed_anchor_survives_brain_cycle ... ok\n"
            "test broker_survives_brain_kill_and_respawns_it ... ok\n"
            "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 12.34s\n\n");
}

// The captured output does not appear beside the result line but in the section that on_run_finish
// writes, first the outputs and then the names. The verdict is false although every write
// succeeded.
TEST(PrettyReporter, OneFailureShowsSectionAndFailedVerdict) {
  auto r = pretty();
  RunTally tally;
  ASSERT_TRUE(r->on_run_start(2, std::nullopt));
  ASSERT_TRUE(r->on_result(done(make_test(SEED_TEST), outcome::Passed{}, std::nullopt, ""), tally));
  ASSERT_TRUE(r->on_result(done(make_test(BROKER_TEST), outcome::Failed{}, std::nullopt, CAPTURED), tally));
  tally.total = 2;
  tally.passed = tally.failed = 1;
  // Filled in although show_output is off, to show that the passed test then gets no section.
  tally.successes = {entry(make_test(SEED_TEST))};
  tally.failures = {entry(make_test(BROKER_TEST), CAPTURED)};
  tally.exec_time = 40120ms;
  const auto finished = r->on_run_finish(tally);
  ASSERT_TRUE(finished);
  EXPECT_FALSE(*finished);
  EXPECT_EQ(r.term->output(),
            "\nrunning 2 tests\n"
            "test seed_anchor_survives_brain_cycle ... ok\n"
            "test broker_survives_brain_kill_and_respawns_it ... FAILED\n"
            "\nfailures:\n"
            "\n---- broker_survives_brain_kill_and_respawns_it stdout ----\n" +
                CAPTURED +
                "\n"
                "\nfailures:\n"
                "    broker_survives_brain_kill_and_respawns_it\n"
                "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered "
                "out; finished in 40.12s\n\n");
}

// With one thread the line is made in two steps: on_test_start writes the name and on_result adds
// only the outcome and the line feed. A result without a start before it would therefore lack the
// name.
TEST(PrettyReporter, SerialRunWritesTheNameWhenTheTestStarts) {
  auto r = pretty(false, /*multithreaded=*/false);
  RunTally tally;
  ASSERT_TRUE(r->on_run_start(1, std::nullopt));
  ASSERT_TRUE(r->on_test_start(make_test(SEED_TEST)));
  // Visible (written and flushed) while the test still runs.
  EXPECT_EQ(r.term->bytes(), "\nrunning 1 test\ntest seed_anchor_survives_brain_cycle ... ");
  // Equal counts mean that no written piece is left waiting in a buffer while the test runs.
  EXPECT_EQ(r.term->flush_calls(), r.term->write_calls());
  ASSERT_TRUE(r->on_result(done(make_test(SEED_TEST), outcome::Passed{}, std::nullopt, ""), tally));
  EXPECT_EQ(r.term->bytes(), "\nrunning 1 test\ntest seed_anchor_survives_brain_cycle ... ok\n");
}

// Only a count of 1 takes the singular, so 0 is written as "0 tests". The last row uses the
// largest 64-bit value, which a signed conversion would print as -1.
TEST(PrettyReporter, RunStartLines) {
  const struct {
    std::size_t count;
    std::optional<std::uint64_t> seed;
    const char* line;
  } cases[] = {
      {0, std::nullopt, "\nrunning 0 tests\n"},
      {1, std::nullopt, "\nrunning 1 test\n"},
      {2, std::nullopt, "\nrunning 2 tests\n"},
      {2, 42, "\nrunning 2 tests (shuffle seed: 42)\n"},
      {1, 18446744073709551615ull, "\nrunning 1 test (shuffle seed: 18446744073709551615)\n"},
  };
  for (const auto& c : cases) {
    auto r = pretty();
    ASSERT_TRUE(r->on_run_start(c.count, c.seed));
    EXPECT_EQ(r.term->output(), c.line);
  }
}

TEST(PrettyReporter, EverythingFilteredOutIsOk) {
  auto r = pretty();
  RunTally tally;
  // No test ran at all, yet the verdict is ok, because it depends on failures and not on passes.
  // The 1ms is rounded to 0.00s and still shown, unlike a missing time.
  tally.filtered_out = 2;
  tally.exec_time = 1ms;
  const auto finished = r->on_run_finish(tally);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(*finished);
  EXPECT_EQ(r.term->output(),
            "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; "
            "finished in 0.00s\n\n");
}

// The tally's exec_time stays unset here, and the summary then ends after the filtered count
// instead of claiming a time of zero.
TEST(PrettyReporter, SummaryWithoutRunTimeHasNoFinishedPart) {
  auto r = pretty();
  RunTally tally;
  tally.passed = 3;
  tally.ignored = 1;
  tally.measured = 2;
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\ntest result: ok. 3 passed; 0 failed; 1 ignored; 2 measured; 0 filtered out\n\n");
}

TEST(PrettyReporter, OutcomeWordsAndColours) {
  outcome::Benchmarked bench;
  // The number printed is the median, with a comma between thousands and two decimals. The
  // deviation is max minus min, here 4 - 1 = 3.00.
  bench.summary.median = 1005.25;
  bench.summary.min = 1;
  bench.summary.max = 4;
  const struct {
    const char* label;
    TestCase test;
    TestOutcome outcome;
    // Markers stand where the terminal received a colour call. They enclose the outcome word, with
    // an ignore message or the time limit note inside; for a benchmark the figures stay outside.
    const char* coloured;
  } cases[] = {
      {"passed", make_test("t"), outcome::Passed{}, "test t ... {fg:2}ok{reset}\n"},
      {"failed", make_test("t"), outcome::Failed{}, "test t ... {fg:1}FAILED{reset}\n"},
      {"failed with message", make_test("t"), outcome::FailedWithMessage{"why"},
       "test t ... {fg:1}FAILED{reset}\n"},
      {"ignored", ignored_test("t", std::nullopt), outcome::Ignored{}, "test t ... {fg:3}ignored{reset}\n"},
      {"ignored with message", ignored_test("t", "slow"), outcome::Ignored{},
       "test t ... {fg:3}ignored, slow{reset}\n"},
      {"time limit", make_test("t"), outcome::TimeLimitExceeded{},
       "test t ... {fg:1}FAILED (time limit exceeded){reset}\n"},
      {"benchmark", make_test("t"), bench,
       "test t ... {fg:6}bench{reset}:       1,005.25 ns/iter (+/- 3.00)\n"},
  };
  for (const auto& c : cases) {
    auto with_colour = pretty(true);
    auto without = pretty(false);
    ASSERT_TRUE(with_colour->on_result(done(c.test, c.outcome, std::nullopt, ""), RunTally{}));
    ASSERT_TRUE(without->on_result(done(c.test, c.outcome, std::nullopt, ""), RunTally{}));
    EXPECT_EQ(with_colour.term->output(), c.coloured) << c.label;
    // bytes() leaves the markers out, so this shows that colour changes nothing in the text
    // itself. The check after it shows that without colour the terminal gets no colour calls at
    // all, not even a reset.
    EXPECT_EQ(with_colour.term->bytes(), without.term->output()) << c.label;
    EXPECT_EQ(without.term->colour_calls(), 0u) << c.label;
  }
}

TEST(PrettyReporter, PaddedBenchmarkNameInResultLine) {
  TestCase bench_test = make_test("b");
  bench_test.name.alignment = NameAlignment::pad_on_right;
  // A name width of 4 pads "b" with three spaces, and the fourth space seen before the dots
  // belongs to the separator. The figure is aligned to the right: 5.25 and the 1,005.25 of the
  // previous test both end 15 columns after the colon.
  auto r = pretty(false, true, std::nullopt, 4);
  outcome::Benchmarked bench;
  bench.summary.median = 5.25;
  ASSERT_TRUE(r->on_result(done(bench_test, bench, std::nullopt, ""), RunTally{}));
  EXPECT_EQ(r.term->output(), "test b    ... bench:           5.25 ns/iter (+/- 0.00)\n");
}

// A time equal to a threshold already counts as reaching it. For integration tests 499ms is plain,
// 500ms to 999ms take the first colour and 1000ms the second. The same 400ms that is plain for a
// doctest would be far over the limit of a unit test, where 100ms has the second colour.
TEST(PrettyReporter, TimeSuffixColourFollowsThresholdsOfTheOrigin) {
  const struct {
    TestOrigin origin;
    Duration time;
    const char* suffix;  // with colour on
  } cases[] = {
      {TestOrigin::integration, 1500ms, "{fg:1} <1.500s>{reset}"},
      {TestOrigin::integration, 1000ms, "{fg:1} <1.000s>{reset}"},
      {TestOrigin::integration, 999ms, "{fg:3} <0.999s>{reset}"},
      {TestOrigin::integration, 500ms, "{fg:3} <0.500s>{reset}"},
      {TestOrigin::integration, 499ms, " <0.499s>"},
      {TestOrigin::unit, 60ms, "{fg:3} <0.060s>{reset}"},
      {TestOrigin::unit, 100ms, "{fg:1} <0.100s>{reset}"},
      {TestOrigin::doctest, 400ms, " <0.400s>"},
      {TestOrigin::unknown, 61s, "{fg:3} <61.000s>{reset}"},
      {TestOrigin::unknown, 120s, "{fg:1} <120.000s>{reset}"},
  };
  for (const auto& c : cases) {
    auto coloured = pretty(true, true, default_limits());
    auto plain = pretty(false, true, default_limits());
    const TestCase test = make_test("t", c.origin);
    ASSERT_TRUE(coloured->on_result(done(test, outcome::Passed{}, c.time, ""), RunTally{}));
    ASSERT_TRUE(plain->on_result(done(test, outcome::Passed{}, c.time, ""), RunTally{}));
    EXPECT_EQ(coloured.term->output(), std::string("test t ... {fg:2}ok{reset}") + c.suffix + "\n")
        << c.time.count();
    // The first 13 characters, "test t ... ok", are cut from the coloured text, which leaves the
    // time suffix and the line feed. The plain line must end in exactly these.
    EXPECT_EQ(plain.term->output(), "test t ... ok" + coloured.term->bytes().substr(13)) << c.time.count();
  }
}

// Either one missing drops the suffix: a measured time without limits is not printed, and limits
// without a measured time print nothing in its place.
TEST(PrettyReporter, TimeSuffixNeedsLimitsAndATime) {
  auto no_limits = pretty(false, true, std::nullopt);
  ASSERT_TRUE(no_limits->on_result(done(make_test("t"), outcome::Passed{}, 1500ms, ""), RunTally{}));
  EXPECT_EQ(no_limits.term->output(), "test t ... ok\n");
  auto no_time = pretty(false, true, default_limits());
  ASSERT_TRUE(no_time->on_result(done(make_test("t"), outcome::Passed{}, std::nullopt, ""), RunTally{}));
  EXPECT_EQ(no_time.term->output(), "test t ... ok\n");
}

TEST(PrettyReporter, SectionsSortNamesAndRepairOutput) {
  auto r = pretty();
  RunTally tally;
  // The section of successes comes before that of failures. In the lists of names "Z" precedes "a"
  // because its byte value is lower. The failure "a" has no output, so it is named but gets no
  // stdout block. The invalid byte 0xFF comes out as U+FFFD, and outputs without a final line feed
  // still end their line.
  tally.failed = 3;
  tally.passed = 1;
  tally.show_output = true;
  tally.successes = {entry(make_test("pass"), "hello\n")};
  // Arrival order b, a, Z: outputs keep it, names are sorted by bytes.
  tally.failures = {entry(make_test("b"), "bad \xFF byte"), entry(make_test("a")),
                    entry(make_test("Z"), "note: why")};
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\nsuccesses:\n"
            "\n---- pass stdout ----\nhello\n\n"
            "\nsuccesses:\n    pass\n"
            "\nfailures:\n"
            "\n---- b stdout ----\nbad \xEF\xBF\xBD byte\n"
            "---- Z stdout ----\nnote: why\n"
            "\nfailures:\n    Z\n    a\n    b\n"
            "\ntest result: FAILED. 1 passed; 3 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

// The heading is written twice even so: once for the outputs, of which there are none, and once
// for the names.
TEST(PrettyReporter, SectionWithoutAnyOutputListsOnlyNames) {
  auto r = pretty();
  RunTally tally;
  tally.failed = 1;
  tally.failures = {entry(make_test("quiet"))};
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\nfailures:\n\nfailures:\n    quiet\n"
            "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

TEST(PrettyReporter, TimeLimitOnlyFailureHasOnlyItsOwnSection) {
  auto r = pretty();
  RunTally tally;
  tally.failed = 1;
  // The test is listed here and not in failures, so the ordinary section is left out. The FAILED
  // verdict comes from the counter.
  tally.time_failures = {entry(make_test("slow"), "took long\n")};
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\nfailures (time limit exceeded):\n"
            "\n---- slow stdout ----\ntook long\n\n"
            "\nfailures (time limit exceeded):\n    slow\n"
            "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

TEST(PrettyReporter, SuccessesSectionOnlyWithShowOutput) {
  auto r = pretty();
  RunTally tally;
  tally.passed = 1;
  // The output is present in the list, but show_output keeps its default, and the summary is all
  // that gets written.
  tally.successes = {entry(make_test("pass"), "hello\n")};
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

TEST(PrettyReporter, ColouredVerdicts) {
  auto ok = pretty(true);
  RunTally tally;
  ASSERT_TRUE(ok->on_run_finish(tally));
  EXPECT_EQ(ok.term->output(),
            "\ntest result: {fg:2}ok{reset}. 0 passed; 0 failed; 0 ignored; 0 measured; 0 "
            "filtered out\n\n");
  auto failed = pretty(true);
  // Only the counter changes, and this alone turns the verdict. The lists stay empty.
  tally.failed = 1;
  ASSERT_TRUE(failed->on_run_finish(tally));
  // Pretty writes a section only for a list that holds something.
  EXPECT_EQ(failed.term->output(),
            "\ntest result: {fg:1}FAILED{reset}. 0 passed; 1 failed; 0 ignored; 0 measured; 0 "
            "filtered out\n\n");
}

TEST(PrettyReporter, Listing) {
  auto r = pretty();
  ASSERT_TRUE(r->on_discovery_start());
  ASSERT_TRUE(r->on_test_discovered(make_test(SEED_TEST), "test"));
  ASSERT_TRUE(r->on_test_discovered(make_test(BROKER_TEST), "test"));
  // The counts are given by the caller; the second part below passes them without any test having
  // been listed.
  ASSERT_TRUE(r->on_discovery_finish(2, 0, 0));
  EXPECT_EQ(r.term->output(),
            "seed_anchor_survives_brain_cycle: test\n"
            "broker_survives_brain_kill_and_respawns_it: test\n"
            "\n2 tests, 0 benchmarks\n");

  // The blank line before the totals depends on these counts: it is left out only when both are
  // zero. Singular and plural are chosen for each number on its own, as in "0 tests, 3
  // benchmarks".
  const struct {
    std::size_t tests, benchmarks;
    const char* text;
  } counts[] = {
      {0, 0, "0 tests, 0 benchmarks\n"},
      {1, 1, "\n1 test, 1 benchmark\n"},
      {0, 3, "\n0 tests, 3 benchmarks\n"},
  };
  for (const auto& c : counts) {
    auto listing = pretty();
    ASSERT_TRUE(listing->on_discovery_finish(c.tests, c.benchmarks, 0));
    EXPECT_EQ(listing.term->output(), c.text);
  }
}

TEST(PrettyReporter, TimeoutAndMergedDoctestLines) {
  auto r = pretty();
  // No limits were passed to this reporter, so the 60 seconds in the message do not come from
  // them. The doctest times are rounded to two decimals, 0.254 to 0.25.
  ASSERT_TRUE(r->on_timeout(make_test(SEED_TEST)));
  ASSERT_TRUE(r->on_merged_doctest_times(1.5, 0.254));
  EXPECT_EQ(r.term->output(),
            "test seed_anchor_survives_brain_cycle has been running for over 60 seconds\n"
            "all doctests ran in 1.50s; merged doctests compilation took 0.25s\n");
}

TEST(PrettyReporter, EveryFailingWriteEndsTheOperation) {
  // Failing run's end: the failures section, then the summary in three pieces.
  RunTally tally;
  tally.failed = 1;
  tally.failures = {entry(make_test(BROKER_TEST), CAPTURED)};
  std::string complete;
  std::size_t writes = 0;
  {
    auto r = pretty();
    // An undisturbed run first supplies the full text and the number of writes that the loop below
    // goes through.
    ASSERT_TRUE(r->on_run_finish(tally));
    complete = r.term->bytes();
    writes = r.term->write_calls();
  }
  // Fixes the number of pieces, so that the loop is known to reach the section and each part of
  // the summary.
  ASSERT_EQ(writes, 4u);
  // Write numbers start at 1. Each round uses a fresh reporter and terminal, so exactly one write
  // fails and the writes before it can be compared with the start of the full text.
  for (std::size_t n = 1; n <= writes; ++n) {
    auto r = pretty();
    r.term->fail_write(n);
    const auto finished = r->on_run_finish(tally);
    ASSERT_FALSE(finished) << n;
    EXPECT_EQ(finished.error(), StringTerminal::default_error());
    // The failed call is counted too, hence n and not n - 1.
    EXPECT_EQ(r.term->write_calls(), n) << "nothing is written after the failure";
    EXPECT_TRUE(complete.starts_with(r.term->bytes()));
  }
}

// Without colour the pieces of a result line leave in one write, so a line
// is never split by other output and costs one system call; with colour each
// piece is written and flushed on its own around the colour changes.
TEST(PrettyReporter, UncolouredResultLineIsOneWrite) {
  const TestCase test = make_test(SEED_TEST, TestOrigin::unit);
  for (const bool multithreaded : {true, false}) {
    SCOPED_TRACE(multithreaded);
    auto plain = pretty(false, multithreaded, default_limits());
    // There is no on_test_start before this, so the serial line consists of the outcome, the time
    // and the line feed, without a name.
    ASSERT_TRUE(plain->on_result(done(test, outcome::Passed{}, 2ms, ""), RunTally{}));
    EXPECT_EQ(plain.term->write_calls(), 1u);
    EXPECT_EQ(plain.term->flush_calls(), 1u);
    EXPECT_EQ(plain.term->bytes(),
              std::string(multithreaded ? "test " + std::string(SEED_TEST) + " ... " : "") + "ok <0.002s>\n");

    auto coloured = pretty(true, multithreaded, default_limits());
    ASSERT_TRUE(coloured->on_result(done(test, outcome::Passed{}, 2ms, ""), RunTally{}));
    EXPECT_EQ(coloured.term->bytes(), plain.term->bytes());
    // The pieces are the name part, "ok", the time and the line feed. The serial run has no name
    // part here, which leaves three. The 2ms is below the limits and needs no colour, yet is still
    // a piece of its own.
    EXPECT_EQ(coloured.term->write_calls(), multithreaded ? 4u : 3u);
  }

  // A failed joined write ends the operation; the next line is written whole.
  auto r = pretty();
  // Only the first write fails, and it leaves nothing behind. The second result must not bring
  // back any text of the lost line, so the terminal holds just the FAILED line, while two calls
  // were counted.
  r.term->fail_write(1);
  const auto failed = r->on_result(done(test, outcome::Passed{}, std::nullopt, ""), RunTally{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), StringTerminal::default_error());
  ASSERT_TRUE(r->on_result(done(test, outcome::Failed{}, std::nullopt, ""), RunTally{}));
  EXPECT_EQ(r.term->bytes(), "test " + std::string(SEED_TEST) + " ... FAILED\n");
  EXPECT_EQ(r.term->write_calls(), 2u);
}

TEST(PrettyReporter, ColourAndFlushFailuresEndTheOperation) {
  // A coloured outcome makes two colour calls, one to set the colour and one to reset it. A
  // failure of either is returned as the error of the whole operation.
  for (std::size_t n = 1; n <= 2; ++n) {
    auto r = pretty(true);
    r.term->fail_colour(n);
    const auto result = r->on_result(done(make_test("t"), outcome::Passed{}, std::nullopt, ""), RunTally{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), StringTerminal::default_error());
    EXPECT_FALSE(r.term->bytes().ends_with("\n")) << "the line feed is never written";
  }
  auto r = pretty();
  // The write itself succeeds here. A flush that fails afterwards must still be reported, since
  // the text may not have reached the reader.
  r.term->fail_flush(1);
  ASSERT_FALSE(r->on_run_start(2, std::nullopt));
  EXPECT_EQ(r.term->write_calls(), 1u);
}

}  // namespace
}  // namespace runner
