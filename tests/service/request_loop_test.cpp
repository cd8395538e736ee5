/*
 * Runs the request loop in-process, with lambdas in place of standard input, output and error and
 * a simple text search in place of the analysis. Both output lambdas append to a single event
 * list, so a test can check how log lines and answers interleave as well as their text. A test
 * sets the input and any failure text first, then calls go(), then reads the events, the analysed
 * texts and the status.
 */
#include "service/request_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace varnel::service {
namespace {

// One observable effect of the loop, in the order it happened.
struct Event {
  enum Stream { Out, Err } stream;
  std::string bytes;
  // Compares stream and text, so the right bytes on the wrong stream still fail a test.
  friend bool operator==(const Event&, const Event&) = default;
};

// GoogleTest uses this to print events when an expectation fails.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << (e.stream == Event::Out ? "out: " : "err: ") << e.bytes;
}

Event out(std::string bytes) {
  return {Event::Out, std::move(bytes)};
}
Event err(std::string bytes) {
  return {Event::Err, std::move(bytes)};
}

// Expected first in the event list, so the events of the requests start at index 1.
const Event kStartUp = err("Varnel Go daemon starting up...\n");

// Runs the loop over `input` with an analysis that finds one scope per "mu.Lock" in the text
// and fails for texts starting with "fail".
struct LoopRun {
  explicit LoopRun(std::string in) : input(std::move(in)) {}

  std::string input;
  std::string readFailure;   // reported once the input is used up
  std::string writeFailure;  // every write to standard output fails with this
  std::vector<Event> events;
  std::vector<std::string> analyzed;  // "file|content" per analysis call
  // Neither 0 nor 1, the two results the tests expect, so a run that never happened can't pass.
  int status = -1;

  // Call once per object: the read offset restarts at zero, but events and analyzed keep what an
  // earlier call added.
  LoopRun& go() {
    size_t offset = 0;
    // The lambdas hold references to the local offset and to this object, so they must not outlive
    // this call.
    Streams streams{
        [&](std::span<char> buffer) -> platform::ReadResult {
          // Zero bytes mark the end of the input; the flag beside them turns that end into a
          // failure when readFailure is set.
          if (offset == input.size()) return {0, !readFailure.empty(), readFailure};
          const size_t n = std::min(buffer.size(), input.size() - offset);
          std::memcpy(buffer.data(), input.data() + offset, n);
          offset += n;
          return {n, false, {}};
        },
        [&](std::string_view bytes) {
          // An empty returned string means success. A failed write records no event, so an Out
          // event proves that the bytes were accepted.
          if (writeFailure.empty()) events.push_back(out(std::string(bytes)));
          return writeFailure;
        },
        [&](std::string_view bytes) { events.push_back(err(std::string(bytes))); },
    };
    status = runRequestLoop(
        streams, [&](std::string_view file, std::string_view content, analyzer::Workspace&) {
          // Recorded before the failure check, so texts that fail to parse are listed too.
          analyzed.push_back(std::string(file) + "|" + std::string(content));
          analyzer::FileScopes result;
          if (content.starts_with("fail")) {
            result.error = "cannot parse " + std::string(file);
            return result;
          }
          for (size_t at = content.find("mu.Lock"); at != std::string_view::npos;
               at = content.find("mu.Lock", at + 1)) {
            // Created at the first match only: a text without a lock leaves scopes unset, which
            // the tests expect as null in the answer. "mu.Lock mu.Lock" matches at 0 and 8 and
            // gives two entries.
            if (!result.scopes) result.scopes.emplace();
            result.scopes->push_back({1, 2, "mu", "Lock", false});
          }
          return result;
        });
    return *this;
  }
};

TEST(RequestLoop, AnswersAndLogsEachRequestInOrder) {
  // The three requests end in a line feed, in a carriage return with line feed, and in nothing at
  // all; each must still be answered.
  LoopRun run(R"({"id":"1","file":"a.go","content":"package p"})"
              "\n"
              R"({"id":"2","file":"b.go","content":"mu.Lock mu.Lock"})"
              "\r\n"
              R"({"id":"3","file":"c.go","content":"fail"})");
  run.go();
  EXPECT_EQ(run.status, 0);
  const std::string scope =
      R"({"startLine":1,"endLine":2,"varName":"mu","lockType":"Lock","isDefer":false})";
  EXPECT_EQ(run.events,
            (std::vector<Event>{
                kStartUp,
                err("Processing request 1 for a.go\n"),
                err("Successfully processed file. Found 0 scopes.\n"),
                out(R"({"id":"1","file":"a.go","scopes":null})"
                    "\n"),
                err("Processing request 2 for b.go\n"),
                err("Successfully processed file. Found 2 scopes.\n"),
                out(R"({"id":"2","file":"b.go","scopes":[)" + scope + "," + scope + "]}\n"),
                err("Processing request 3 for c.go\n"),
                err("Process file error: cannot parse c.go\n"),
                out(R"({"id":"3","file":"c.go","scopes":null,"error":"cannot parse c.go"})"
                    "\n"),
            }));
  EXPECT_EQ(run.analyzed,
            (std::vector<std::string>{"a.go|package p", "b.go|mu.Lock mu.Lock", "c.go|fail"}));
}

TEST(RequestLoop, RejectedLinesAreLoggedButNotAnswered) {
  LoopRun run(
      "\n   \n[1]\n"
      R"({"id":1,"file":"b.go","content":"package q"})"
      "\n"
      R"({"id":"2"})"
      "\n"
      "null\n"
      R"({"Id":"<3>","name":"ignored"})"
      "\n");
  run.go();
  EXPECT_EQ(run.status, 0);
  // One start-up line, four rejected lines (empty, blank, an array, a numeric id) and three
  // accepted requests with three events each: 1 + 4 + 9 = 14.
  ASSERT_EQ(run.events.size(), 14u);
  for (size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(run.events[i].stream, Event::Err);
    EXPECT_TRUE(run.events[i].bytes.starts_with("JSON unmarshal error: ")) << run.events[i];
    EXPECT_TRUE(run.events[i].bytes.ends_with("\n"));
  }
  // The rejected line with a numeric id still stored the file name and the text.
  EXPECT_EQ(run.events[5], err("Processing request 2 for b.go\n"));
  EXPECT_EQ(run.events[7], out(R"({"id":"2","file":"b.go","scopes":null})"
                               "\n"));
  EXPECT_EQ(run.events[8],
            err("Processing request 2 for b.go\n"));  // null: the record as it stands
  EXPECT_EQ(run.events[11], err("Processing request <3> for b.go\n"));  // logged unescaped
  // The key "Id" was taken as the id and the unknown "name" ignored. Unlike the log, the answer
  // escapes the angle brackets.
  EXPECT_EQ(run.events[13], out(R"({"id":"\u003c3\u003e","file":"b.go","scopes":null})"
                                "\n"));
  // None of the three accepted requests carries a file or content, so all reuse what the rejected
  // line left in the record.
  EXPECT_EQ(run.analyzed, (std::vector<std::string>(3, "b.go|package q")));
}

TEST(RequestLoop, FailedWriteIsStickyAndTheLoopGoesOn) {
  LoopRun run(R"({"id":"1","file":"a.go","content":"package p"})"
              "\n"
              R"({"id":"2"})"
              "\n");
  run.writeFailure = "write /dev/stdout: broken pipe";
  run.go();
  EXPECT_EQ(run.status, 0);
  // Both requests are still analysed and logged, with an encode error where each answer would be.
  // The second takes its file name from the first.
  EXPECT_EQ(run.events, (std::vector<Event>{
                            kStartUp,
                            err("Processing request 1 for a.go\n"),
                            err("Successfully processed file. Found 0 scopes.\n"),
                            err("JSON encode error: write /dev/stdout: broken pipe\n"),
                            err("Processing request 2 for a.go\n"),
                            err("Successfully processed file. Found 0 scopes.\n"),
                            err("JSON encode error: write /dev/stdout: broken pipe\n"),
                        }));
  EXPECT_EQ(run.analyzed.size(), 2u);
}

TEST(RequestLoop, ReadFailureEndsWithStatusOneAfterTheBufferedLines) {
  LoopRun run(R"({"id":"1","file":"a.go","content":"package p"})"
              "\n"
              R"({"id":"2"})");
  run.readFailure = "read /dev/stdin: input/output error";
  run.go();
  EXPECT_EQ(run.status, 1);
  // Start-up, three events for each of two requests, then the read error. The last request has no
  // line break, yet it is answered before the error is logged.
  ASSERT_EQ(run.events.size(), 8u);
  EXPECT_EQ(run.events[6], out(R"({"id":"2","file":"a.go","scopes":null})"
                               "\n"));
  EXPECT_EQ(run.events[7], err("stdin scanner error: read /dev/stdin: input/output error\n"));
}

TEST(RequestLoop, OverlongLineEndsWithStatusOneAfterTheEarlierLines) {
  // A line of spaces that fitted the buffer would only be rejected as bad JSON and the loop would
  // go on. At this length it ends the loop, so request 2 is never analysed.
  LoopRun run(R"({"id":"1","file":"a.go","content":"package p"})"
              "\n" +
              std::string(kMaxLineBuffer, ' ') +
              "\n"
              R"({"id":"2"})"
              "\n");
  run.go();
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.events.size(), 5u);
  EXPECT_EQ(run.events[3], out(R"({"id":"1","file":"a.go","scopes":null})"
                               "\n"));
  EXPECT_EQ(run.events[4].stream, Event::Err);
  EXPECT_TRUE(run.events[4].bytes.starts_with("stdin scanner error: ")) << run.events[4];
  EXPECT_EQ(run.analyzed.size(), 1u);
}

TEST(RequestLoop, EmptyInputOnlyLogsTheStartUp) {
  LoopRun run("");
  run.go();
  EXPECT_EQ(run.status, 0);
  // No input at all yields no line, whereas a lone line break counts as an empty line and logs an
  // unmarshal error.
  EXPECT_EQ(run.events, std::vector<Event>{kStartUp});
}

}  // namespace
}  // namespace varnel::service
