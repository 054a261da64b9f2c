/*
 * Checks the JSON text built by JsonQuote and JsonLine, and then the files a Transcript writes.
 * Output is compared byte for byte where it is short, and otherwise parsed back with the strict
 * JsonReader, so a malformed line shows up as a failure. The threaded test relies on values that
 * can be recomputed from each entry to detect lost, mixed or cut lines.
 */
#include "platform/transcript.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/json_line.h"
#include "platform/os_error.h"
#include "platform/test_fixtures.h"
#include "platform/transcript_test_support.h"

namespace kv::platform {
namespace {

using test_support::JsonObject;
using test_support::JsonReader;
using test_support::NumberOf;
using test_support::ReadTranscript;
using test_support::ReadWholeFile;
using test_support::ScratchDir;
using test_support::TextOf;
using test_support::TextsOf;
using test_support::WriteWholeFile;

TEST(JsonLineTest, TextsAreEscapedAndComeOutAsUtf8) {
  // The inputs are single-byte Windows-1252 text: E9 is U+00E9 and becomes C3 A9, while 80 is the
  // euro sign U+20AC and becomes E2 82 AC. The explicit lengths keep the zero byte in the string,
  // which a plain literal would end at.
  const struct {
    std::string windows1252;
    const char* json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"two\nlines\r\ttab", "\"two\\nlines\\r\\ttab\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0", 4), "\"nul\\u0000\""},
      {"caf\xE9 \x80", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"a|b", "\"a|b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.windows1252), c.json) << c.json;
}

TEST(JsonLineTest, FieldsKeepTheirOrderAndTheLineParses) {
  const std::string line = JsonLine()
                               .Text("caption", "Warning \"x\"")
                               .Number("answer", -4)
                               .Boolean("maximized", true)
                               .Texts("buttons", {"Yes", "No"})
                               .Numbers("values", {2, 4})
                               .str();
  EXPECT_EQ(line,
            "{\"caption\":\"Warning \\\"x\\\"\",\"answer\":-4,\"maximized\":true,"
            "\"buttons\":[\"Yes\",\"No\"],\"values\":[2,4]}");
  const std::optional<JsonObject> object = JsonReader(line).Object();
  ASSERT_TRUE(object);
  EXPECT_EQ(TextOf(*object, "caption"), "Warning \"x\"");
  EXPECT_EQ(NumberOf(*object, "answer"), -4);
  EXPECT_EQ(TextsOf(*object, "buttons"), (std::vector<std::string>{"Yes", "No"}));
}

TEST(TranscriptTest, LinesFromManyThreadsStayWholeAndNumbered) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("t.jsonl");
  // Gives Create an old file to empty; the last check of this test looks for these words.
  ASSERT_TRUE(WriteWholeFile(path, "old contents\n"));
  std::unique_ptr<Transcript> transcript = Transcript::Create(path);
  ASSERT_NE(transcript, nullptr);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&transcript, t] {
      for (int i = 0; i < 50; ++i) {
        // The text's length follows from i (i = 7 gives 107 characters), so the reader can tell a
        // shortened line from a whole one.
        transcript->Record("test", JsonLine().Number("writer", t).Number("i", i).Text(
                                       "text", std::string(100 + i, 'x')));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_FALSE(transcript->failed());
  transcript.reset();
  const std::vector<JsonObject> entries = ReadTranscript(path);
  ASSERT_EQ(entries.size(), 200u);
  std::set<int64_t> seqs;
  std::vector<int> next(4, 0);
  for (const JsonObject& entry : entries) {
    // An unreadable line has no "event" field, so it fails here and the message prints the raw
    // line.
    ASSERT_EQ(TextOf(entry, "event"), "test") << TextOf(entry, "unreadable");
    seqs.insert(NumberOf(entry, "seq"));
    const int64_t writer = NumberOf(entry, "writer");
    // The range is asserted first because writer is used as an index into next.
    ASSERT_GE(writer, 0);
    ASSERT_LT(writer, 4);
    // Each writer's entries appear in the order it wrote them.
    EXPECT_EQ(NumberOf(entry, "i"), next[static_cast<size_t>(writer)]++);
    EXPECT_EQ(TextOf(entry, "text").size(), static_cast<size_t>(100 + NumberOf(entry, "i")));
  }
  // 200 distinct numbers with least 1 and greatest 200 leave no room for a gap or a repeat.
  EXPECT_EQ(seqs.size(), 200u);
  EXPECT_EQ(*seqs.begin(), 1);
  EXPECT_EQ(*seqs.rbegin(), 200);
  EXPECT_EQ(ReadWholeFile(path).find("old contents"), std::string::npos);
}

TEST(TranscriptTest, AnUncreatableFileIsReported) {
  SetLastOsError(0);
  // O_CREAT makes the file but not its directory, so the open fails and the missing directory is
  // reported as a path error.
  EXPECT_EQ(Transcript::Create("/nonexistent-dir-kv/t.jsonl"), nullptr);
  EXPECT_EQ(GetLastOsError(), kOsPathNotFound);
}

}  // namespace
}  // namespace kv::platform
