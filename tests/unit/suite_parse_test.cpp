// Reading the brain's pid: the breadcrumb parser on a table of texts, and one
// read attempt on real files that are missing, odd or too large (the odd
// files only POSIX has are in suite_bad_input_posix_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/machinery/temp_dir.hpp"
#include "suite/brain_split.hpp"

namespace {

using brain_split::parse_brain_pid;
using brain_split::read_brain_pid;

struct ParseRow {
  std::string text;
  std::optional<std::uint32_t> pid;
};

TEST(SuiteParse, BreadcrumbTexts) {
  using namespace std::string_literals;
  const std::vector<ParseRow> rows = {
      {R"({"pid": 12})", 12},
      {" \t\r\n{\"pid\":12}\n\n", 12},
      {R"({"pid": 0})", 0},
      {R"({"generation": 3, "pid": 12, "extra": [1, {"pid": 5}]})", 12},
      {R"({"pid": 4294967295})", 4294967295u},
      // Above 32 bits: no process id, never its low 32 bits.
      {R"({"pid": 4294967296})", std::nullopt},
      {R"({"pid": 4294967297})", std::nullopt},
      {R"({"pid": 18446744073709551615})", std::nullopt},
      // nlohmann keeps the last of duplicate members.
      {R"({"pid": 12, "pid": 13})", 13},
      // Not a non-negative integer without fraction or exponent.
      {R"({"pid": "12"})", std::nullopt},
      {R"({"pid": 12.0})", std::nullopt},
      {R"({"pid": 1e3})", std::nullopt},
      {R"({"pid": 1E3})", std::nullopt},
      {R"({"pid": -5})", std::nullopt},
      {R"({"pid": -0})", std::nullopt},
      {R"({"pid": 18446744073709551616})", std::nullopt},
      {R"({"pid": 012})", std::nullopt},
      {R"({"pid": true})", std::nullopt},
      {R"({"pid": null})", std::nullopt},
      {R"({"pid": [12]})", std::nullopt},
      // Root not an object with "pid".
      {R"({"PID": 12})", std::nullopt},
      {R"({"generation": 3})", std::nullopt},
      {"[12]", std::nullopt},
      {"12", std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
      // Not exactly one JSON document.
      {"", std::nullopt},
      {" \n", std::nullopt},
      {R"({"pid": 12)", std::nullopt},
      {R"({"pid": 12} x)", std::nullopt},
      {R"({"pid": 12} {"pid": 13})", std::nullopt},
      {R"({"pid": 12},)", std::nullopt},
      {R"({"pid": 12} // written by the brain)", std::nullopt},
      {R"(/* brain */ {"pid": 12})", std::nullopt},
      {"{\"pid\": 12}\0"s, std::nullopt},
      {"{\"pid\": 12}\0garbage"s, std::nullopt},
      {"\xEF\xBB\xBF{\"pid\": 12}", std::nullopt},
      {"\xA0{\"pid\": 12}", std::nullopt},
      {"{\"pid\": 12, \"x\": \"\xFF\"}", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse_brain_pid(row.text), row.pid) << "text: " << row.text;
  }
}

class SuiteReadBreadcrumb : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  platform::TempDir dir_ = platform::TempDir::create().value();
};

TEST_F(SuiteReadBreadcrumb, ReadsAWellFormedFile) {
  EXPECT_EQ(read_brain_pid(write("brain.ready", R"({"pid": 4242, "generation": 1})")), 4242u);
}

TEST_F(SuiteReadBreadcrumb, MissingDirectoryAndInvalidUtf8GiveNoId) {
  EXPECT_EQ(read_brain_pid(dir_.path() + "/brain.ready"), std::nullopt);
  EXPECT_EQ(read_brain_pid(dir_.path()), std::nullopt);
  EXPECT_EQ(read_brain_pid(write("latin1", "{\"pid\": 12, \"who\": \"J\xF6rg\"}")), std::nullopt);
}

TEST_F(SuiteReadBreadcrumb, SizeCapDecidesWhetherPaddingIsRead) {
  const std::string pid = R"({"pid": 77})";
  const std::string fits = pid + std::string(brain_split::BREADCRUMB_MAX_BYTES - pid.size(), ' ');
  EXPECT_EQ(read_brain_pid(write("fits", fits)), 77u);
  EXPECT_EQ(read_brain_pid(write("over", fits + " ")), std::nullopt);

  // 100 MB (sparse): refused by size, not loaded.
  const std::string huge = write("huge", pid);
  std::filesystem::resize_file(huge, 100'000'000);
  EXPECT_EQ(read_brain_pid(huge), std::nullopt);
}

}  // namespace
