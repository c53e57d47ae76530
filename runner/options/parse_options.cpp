// Interpretation of a tokenised command line into RunOptions. The steps run
// in a fixed order and the first refusal wins, so every error text is
// deterministic for a given command line and environment.
#include "runner/options/parse_options.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "runner/core/panic.hpp"
#include "runner/options/command_line.hpp"
#include "runner/options/number_syntax.hpp"
#include "runner/options/repetition.hpp"
#include "runner/options/test_system.hpp"
#include "runner/options/usage.hpp"

namespace runner {

namespace {

std::string nightly_only(std::string_view what, std::string_view kind) {
  return "The \"" + std::string(what) + "\" " + std::string(kind) +
         " is only accepted on the nightly compiler with -Z unstable-options";
}

// "Set" means present with a value other than "0".
bool env_switch(const EnvLookup& env, const char* name) {
  // Just an unset variable and the exact text "0" read as off; an empty value, "00" or "false"
  // switches on.
  const auto value = env(name);
  return value && *value != "0";
}

using Refusal = std::unexpected<std::string>;

// Has three outcomes: false without -Z, true with the one accepted value, and a refusal otherwise.
// Callers must check for the refusal before reading the bool. The variable is tested before the
// value, so without it even a misspelt -Z value gets the compiler message. Its content does not
// matter, only that it is set.
std::expected<bool, std::string> unstable_enabled(const ParsedCommandLine& cmd, const EnvLookup& env) {
  if (!cmd.present(Opt::unstable)) return false;
  if (!env(UNSTABLE_VAR)) return Refusal("the option `Z` is only accepted on the nightly compiler");
  if (cmd.value(Opt::unstable) != "unstable-options") return Refusal("Unrecognized option to `Z`");
  return true;
}

// Refuses or applies the flags that need -Z. The walk follows GATED, not the command line:
// "--ensure-time --fail-fast" without -Z is refused with the name fail-fast.
std::expected<void, std::string> apply_unstable_flags(const ParsedCommandLine& cmd, bool enabled,
                                                      RunOptions& options) {
  struct Gated {
    Opt opt;
    std::string_view name;
    bool RunOptions::*field;
  };
  static constexpr Gated GATED[] = {
      {Opt::force_run_in_process, "force-run-in-process", &RunOptions::force_run_in_process},
      {Opt::exclude_should_panic, "exclude-should-panic", &RunOptions::exclude_should_panic},
      {Opt::fail_fast, "fail-fast", &RunOptions::fail_fast},
      {Opt::report_time, "report-time", nullptr},
      {Opt::ensure_time, "ensure-time", &RunOptions::ensure_time},
  };
  for (const Gated& gated : GATED) {
    if (!cmd.present(gated.opt)) continue;
    if (!enabled) return Refusal(nightly_only(gated.name, "flag"));
    // report-time has no field to set; interpret() asks the command line for it when deciding
    // whether to read the time limits.
    if (gated.field) options.*gated.field = true;
  }
  return {};
}

// Without -Z the two options are refused and the shuffle variables are not read at all, so a
// malformed seed variable does no harm then. With -Z, a seed on the command line wins and the seed
// variable is left unread. A seed alone is stored without setting options.shuffle.
std::expected<void, std::string> apply_shuffle(const ParsedCommandLine& cmd, bool enabled,
                                               const EnvLookup& env, RunOptions& options) {
  if (!enabled) {
    if (cmd.present(Opt::shuffle)) return Refusal(nightly_only("shuffle", "flag"));
    if (cmd.present(Opt::shuffle_seed)) return Refusal(nightly_only("shuffle-seed", "option"));
    return {};
  }
  options.shuffle = cmd.present(Opt::shuffle) || env_switch(env, SHUFFLE_VAR);

  if (const auto given = cmd.value(Opt::shuffle_seed)) {
    const auto seed = parse_unsigned(*given);
    if (!seed) return Refusal("argument for --shuffle-seed must be a number (error: " + seed.error() + ")");
    options.shuffle_seed = *seed;
  } else if (const auto variable = env(SHUFFLE_SEED_VAR)) {
    const auto seed = parse_unsigned(*variable);
    // A bad option value is returned as a refusal, a bad variable panics instead. The panic must
    // not return, because the next line reads the parsed seed.
    if (!seed) panic(std::string(SHUFFLE_SEED_VAR) + " is `" + *variable + "`, should be a number.");
    options.shuffle_seed = *seed;
  }
  return {};
}

// When the option is absent, test_threads stays empty, and run_thread_count() then falls back to
// the environment or the hardware.
std::expected<void, std::string> apply_test_threads(const ParsedCommandLine& cmd, RunOptions& options) {
  const auto given = cmd.value(Opt::test_threads);
  if (!given) return {};
  const auto count = parse_unsigned(*given);
  if (!count)
    return Refusal("argument for --test-threads must be a number > 0 (error: " + count.error() + ")");
  // parse_unsigned accepts "0" and "+0", so zero needs its own refusal.
  if (*count == 0) return Refusal("argument for --test-threads must not be 0");
  options.test_threads = static_cast<std::size_t>(*count);
  return {};
}

std::expected<void, std::string> apply_color(const ParsedCommandLine& cmd, RunOptions& options) {
  const auto given = cmd.value(Opt::color);
  if (!given || *given == "auto") {
    options.color = ColorChoice::Auto;
  } else if (*given == "always") {
    options.color = ColorChoice::Always;
  } else if (*given == "never") {
    options.color = ColorChoice::Never;
  } else {
    return Refusal("argument for --color must be auto, always, or never (was " + *given + ")");
  }
  return {};
}

// --quiet matters only when --format is absent: "--quiet --format=pretty" gives Pretty. The two
// document formats need -Z, while an unknown name gets the same refusal with or without it.
std::expected<void, std::string> apply_format(const ParsedCommandLine& cmd, bool enabled,
                                              RunOptions& options) {
  const auto given = cmd.value(Opt::format);
  if (!given) {
    options.format = cmd.present(Opt::quiet) ? ReportFormat::Terse : ReportFormat::Pretty;
  } else if (*given == "pretty") {
    options.format = ReportFormat::Pretty;
  } else if (*given == "terse") {
    options.format = ReportFormat::Terse;
  } else if (*given == "json" || *given == "junit") {
    if (!enabled) return Refusal(nightly_only(*given, "format"));
    options.format = *given == "json" ? ReportFormat::Json : ReportFormat::Junit;
  } else {
    return Refusal("argument for --format must be pretty, terse, json or junit (was " + *given + ")");
  }
  return {};
}

// An unset variable means report, but one set to an empty text matches no name and is refused. The
// comparison is exact, so "Fail" is refused too.
std::expected<void, std::string> apply_leak_policy(const EnvLookup& env, RunOptions& options) {
  const auto value = env(LEAKS_VAR);
  if (!value || *value == "report") {
    options.leaks = LeakPolicy::report;
  } else if (*value == "fail") {
    options.leaks = LeakPolicy::fail;
  } else if (*value == "ignore") {
    options.leaks = LeakPolicy::ignore;
  } else {
    return Refusal(std::string(LEAKS_VAR) + " is `" + *value + "`, should be report, fail or ignore");
  }
  return {};
}

// Only records the choice; whether the chosen way works on this machine is not tested here.
std::expected<void, std::string> apply_accounting(const EnvLookup& env, RunOptions& options) {
  const auto value = env(ACCOUNTING_VAR);
  if (!value || *value == "auto") {
    options.accounting = AccountingChoice::automatic;
  } else if (*value == "cgroup") {
    options.accounting = AccountingChoice::cgroup;
  } else if (*value == "marker") {
    options.accounting = AccountingChoice::marker;
  } else {
    return Refusal(std::string(ACCOUNTING_VAR) + " is `" + *value + "`, should be auto, cgroup or marker");
  }
  return {};
}

// A positive number of seconds, in plain decimal notation (no sign, no
// exponent), at most a year: anything else is refused.
std::expected<void, std::string> apply_kill_after(const EnvLookup& env, RunOptions& options) {
  constexpr double MAX_SECONDS = 365.0 * 24 * 60 * 60;
  const auto value = env(KILL_AFTER_VAR);
  if (!value) return {};
  const std::string& text = *value;
  double seconds = 0;
  const char* const end = text.data() + text.size();
  // The fixed format stops at an exponent, so "1e3" leaves at short of end and is refused, as is
  // "5s". from_chars accepts a leading minus, hence the separate sign test, and can also read
  // "nan" and "inf": the first fails !(seconds > 0), which seconds <= 0 would let through, and the
  // second exceeds the maximum.
  const auto [at, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
  if (text.empty() || text.front() == '-' || text.front() == '+' || error != std::errc() || at != end ||
      !(seconds > 0) || seconds > MAX_SECONDS) {
    return Refusal(std::string(KILL_AFTER_VAR) + " is `" + text +
                   "`, should be a positive number of seconds");
  }
  // Rounded up so that a tiny positive limit does not become zero: 0.0004 seconds is 0.4 ms and
  // gives 1 ms. The longest limit, 31536000 seconds, is 31536000000 ms and fits easily. The text
  // is kept as it was written.
  const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
  options.kill_after = KillAfter{limit, text};
  return {};
}

// Applies the steps one after another to a single RunOptions and gives up at the first refusal, so
// moving a step changes which error a user sees. The -Z check comes first because the flag,
// shuffle and format steps need its answer.
std::expected<ParsedOptions, std::string> interpret(const ParsedCommandLine& cmd, std::string_view program,
                                                    const EnvLookup& env, const OutputSinks& sinks) {
  // Help wins over whatever would be refused below, such as --ignored together with
  // --include-ignored, but not over a tokenising error, which has already been returned by then.
  if (cmd.present(Opt::help)) {
    sinks.out(usage_text(program));
    return UsageShown{};
  }

  RunOptions options;
  const auto enabled = unstable_enabled(cmd, env);
  if (!enabled) return Refusal(enabled.error());
  if (auto gated = apply_unstable_flags(cmd, *enabled, options); !gated) return Refusal(gated.error());
  // The time-limit variables are read only when timing was asked for.
  if (*enabled && (cmd.present(Opt::report_time) || cmd.present(Opt::ensure_time))) {
    options.time_limits = time_limits_from_environment(env);
  }
  if (auto shuffled = apply_shuffle(cmd, *enabled, env, options); !shuffled) return Refusal(shuffled.error());

  options.list = cmd.present(Opt::list);
  options.exact = cmd.present(Opt::exact);
  options.skip = cmd.values(Opt::skip);
  options.run_benchmarks = cmd.present(Opt::bench);
  // With neither flag or with --test alone only tests run, with --bench alone only benchmarks, and
  // with both flags both kinds.
  options.run_tests = !cmd.present(Opt::bench) || cmd.present(Opt::test);
  options.log_file = cmd.value(Opt::logfile);

  const bool include_ignored = cmd.present(Opt::include_ignored);
  const bool ignored_only = cmd.present(Opt::ignored);
  if (include_ignored && ignored_only) {
    return Refusal("the options --include-ignored and --ignored are mutually exclusive");
  }
  options.ignored_mode = include_ignored ? RunIgnoredMode::Both
                         : ignored_only  ? RunIgnoredMode::IgnoredOnly
                                         : RunIgnoredMode::NotIgnored;
  options.filters = cmd.free;
  // The old spelling has a row of its own in the option table, so both have to be asked for.
  options.no_capture =
      cmd.present(Opt::nocapture) || cmd.present(Opt::no_capture) || env_switch(env, NOCAPTURE_VAR);
  options.list_origins = env_switch(env, LIST_ORIGINS_VAR);

  if (auto threads = apply_test_threads(cmd, options); !threads) return Refusal(threads.error());
  if (auto color = apply_color(cmd, options); !color) return Refusal(color.error());
  if (auto format = apply_format(cmd, *enabled, options); !format) return Refusal(format.error());
  options.show_output = cmd.present(Opt::show_output);
  if (auto outside = apply_test_system_environment(env, options); !outside) return Refusal(outside.error());
  if (auto leaks = apply_leak_policy(env, options); !leaks) return Refusal(leaks.error());
  if (auto bound = apply_kill_after(env, options); !bound) return Refusal(bound.error());
  if (auto way = apply_accounting(env, options); !way) return Refusal(way.error());
  auto repetition = repeat_settings_from_environment(env);
  if (!repetition) return Refusal(repetition.error());
  options.repeat = std::move(*repetition);

  // Placed after the last possible refusal, so the warning appears only for a command line that is
  // accepted.
  if (options.log_file) sinks.err("warning: `--logfile` is deprecated");
  options.panic_aborts = false;
  return options;
}

}  // namespace

std::expected<ParsedOptions, std::string> parse_run_options(std::span<const std::string> arguments,
                                                            const EnvLookup& env, const OutputSinks& sinks) {
  // The first argument is the program name, used for the usage text. An empty list gets "..."
  // instead and is passed on as it is, since front() and subspan(1) both need at least one
  // element. The name is a view into the caller's strings, used only during this call.
  const std::string_view program = arguments.empty() ? std::string_view("...") : arguments.front();
  const auto rest = arguments.empty() ? arguments : arguments.subspan(1);
  const auto cmd = tokenize_command_line(rest);
  if (!cmd) return Refusal(error_text(cmd.error()));
  return interpret(*cmd, program, env, sinks);
}

// Binds the parser to the real environment and the standard streams; the overload above takes
// substitutes for both.
std::expected<ParsedOptions, std::string> parse_run_options(std::span<const std::string> arguments) {
  return parse_run_options(arguments, process_environment(), process_output());
}

}  // namespace runner
