/*
 * Keeps a bounded, time-stamped log of a test scenario and turns it into text on demand. Actions
 * and observations both go through one append step that numbers them in order, filling a fixed
 * head first and then a sliding tail. Those numbers let a repeated observation find its earlier
 * entry and raise its count instead of adding a line. Separate helpers quote raw bytes for display
 * and cut out a first line.
 */
#include "suite/fixture_record.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/utf8.hpp"

namespace brain_split {
namespace {

constexpr std::size_t STAMP_WIDTH = sizeof "+999.999s" - 1;

}  // namespace

void FixtureRecord::action(Clock::time_point at, std::string text) {
  // An action ends every fold: what is seen after it is a new line.
  for (auto& open : open_) open = NONE;
  // The subject is only a filler here: no open slot is set to this entry, so no observation can
  // fold into it.
  append(Entry{Subject::breadcrumb, true, {}, std::move(text), at, at, 1});
}

void FixtureRecord::observe(Subject subject, Clock::time_point at, std::string key, std::string text) {
  auto& open = open_[static_cast<std::size_t>(subject)];
  // Entries of other subjects in between do not stop the fold. If the earlier entry has already
  // dropped out of the tail, the lookup gives null and a new line starts.
  if (Entry* same = entry_at(open); same != nullptr && same->key == key) {
    same->last = at;
    ++same->count;
    return;
  }
  // Must come before append, which advances the counter; afterwards it would name the entry after
  // this one.
  open = next_sequence_;
  append(Entry{subject, false, std::move(key), std::move(text), at, at, 1});
}

void FixtureRecord::append(Entry entry) {
  ++next_sequence_;
  if (head_.size() < HEAD_LINES) {
    head_.push_back(std::move(entry));
    return;
  }
  tail_.push_back(std::move(entry));
  if (tail_.size() > TAIL_LINES) {
    tail_.pop_front();
    ++left_out_;
  }
}

FixtureRecord::Entry* FixtureRecord::entry_at(std::uint64_t sequence) {
  if (sequence == NONE || sequence >= next_sequence_) return nullptr;
  // The head never loses entries, so a sequence number below its size is also its index.
  if (sequence < head_.size()) return &head_[sequence];
  // The tail holds the last tail_.size() entries appended.
  const std::uint64_t tail_start = next_sequence_ - tail_.size();
  // With 12 head and 36 tail lines, after 49 appends the tail starts at 49 - 36 = 13, so entry 12
  // is gone.
  if (sequence < tail_start) return nullptr;  // left out meanwhile
  return &tail_[sequence - tail_start];
}

std::string FixtureRecord::stamp(Clock::time_point at) const {
  // Times before the start show as zero; 1234 ms becomes "+1.234s".
  const auto ms =
      std::max<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count(), 0);
  char text[32];
  std::snprintf(text, sizeof text, "+%lld.%03llds", ms / 1000, ms % 1000);
  return text;
}

std::string FixtureRecord::render() const {
  std::string out = "fixture record (time since the scenario started):\n";
  const auto line = [&](const Entry& entry) {
    std::string at = stamp(entry.first);
    // Aligned up to 999 seconds, well past every window of a scenario.
    if (at.size() < STAMP_WIDTH) at.insert(0, STAMP_WIDTH - at.size(), ' ');
    out += "  " + at + "  " + entry.text;
    if (entry.count > 1) {
      out += " (" + std::to_string(entry.count) + " times, until " + stamp(entry.last) + ")";
    }
    out += '\n';
  };
  for (const auto& entry : head_) line(entry);
  if (left_out_ > 0) out += "  ... " + std::to_string(left_out_) + " lines left out ...\n";
  for (const auto& entry : tail_) line(entry);
  return out;
}

namespace {

// Length of the UTF-8 sequence that a lead byte starts (1 for anything that
// cannot lead one; the validity check sorts that out).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string quote_daemon_text(std::string_view bytes, std::size_t max_bytes) {
  std::string out = "\"";
  std::size_t i = 0;
  // The limit counts input bytes and is checked only where a character starts, so a valid
  // multi-byte character is never split.
  while (i < bytes.size() && i < max_bytes) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x80) {
      const std::size_t length = sequence_length(byte);
      if (length > 1 && i + length <= bytes.size() && platform::is_valid_utf8(bytes.substr(i, length))) {
        out.append(bytes.substr(i, length));
        i += length;
        continue;
      }
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // High bytes reach this point only when they begin no valid sequence; each is escaped
        // alone and the next byte is examined afresh.
        if (byte < 0x20 || byte >= 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
          out += escaped;
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++i;
  }
  out += '"';
  if (i < bytes.size()) out += "...";
  return out;
}

std::string_view first_line(std::string_view bytes) {
  // Without a line feed, find gives npos and the whole text is taken. The result is a view into
  // the caller's bytes.
  auto line = bytes.substr(0, bytes.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace brain_split
