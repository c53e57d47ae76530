// The fixture's record: what a scenario's fixture operations did and saw,
// each with its time since the scenario started, written out only when the
// scenario fails. Repeated observations fold into one line with their count
// and time span, and a long record keeps its first and last lines, so its
// size is bounded whatever the daemon does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace brain_split {

// What an observation is about. Observations of one subject that say the
// same fold into one line, until an action (a start, a kill, the stop)
// comes between them.
enum class Subject : std::uint8_t { breadcrumb, status, broker };

class FixtureRecord {
 public:
  using Clock = std::chrono::steady_clock;

  // Lines kept from the start of the record, and from its end; what lies
  // between is counted, not kept.
  static constexpr std::size_t HEAD_LINES = 12;
  static constexpr std::size_t TAIL_LINES = 36;

  explicit FixtureRecord(Clock::time_point start) : start_(start) {}

  // Something the fixture did: always a line of its own.
  void action(Clock::time_point at, std::string text);
  // Something it saw. `key` tells which observations are the same (say
  // "pid 42", or "not valid" whatever the bytes were); `text` is the line,
  // shown for the first of a run of equal ones.
  void observe(Subject subject, Clock::time_point at, std::string key, std::string text);

  // The heading and one line per entry, each ending in a line feed.
  std::string render() const;

 private:
  struct Entry {
    Subject subject;
    bool is_action;
    std::string key;
    std::string text;
    Clock::time_point first;
    Clock::time_point last;
    std::uint64_t count;
  };
  void append(Entry entry);
  Entry* entry_at(std::uint64_t sequence);
  std::string stamp(Clock::time_point at) const;

  Clock::time_point start_;
  std::vector<Entry> head_;
  std::deque<Entry> tail_;
  std::uint64_t next_sequence_ = 0;  // of the next entry appended
  std::uint64_t left_out_ = 0;       // entries dropped between head and tail
  // Per subject: the sequence number of its entry that a same observation
  // folds into, or NONE.
  static constexpr std::uint64_t NONE = ~std::uint64_t{0};
  std::uint64_t open_[3] = {NONE, NONE, NONE};
};

// Bytes from the daemon (a breadcrumb, a tool's error line) made safe to
// show: in double quotes, at most `max_bytes` of them, with quotes,
// backslashes, control bytes and bytes that are not UTF-8 escaped (\n, \t,
// \xHH); a cut text ends in "..." after the closing quote.
inline constexpr std::size_t DAEMON_TEXT_MAX = 120;
std::string quote_daemon_text(std::string_view bytes, std::size_t max_bytes = DAEMON_TEXT_MAX);

// The first line of `bytes` (up to its first line feed, a carriage return
// before it dropped).
std::string_view first_line(std::string_view bytes);

}  // namespace brain_split
