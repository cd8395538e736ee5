// The built daemon, driven over real pipes: standard output, standard error and the exit
// status checked together.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "daemon_process.h"

namespace varnel::service::testing {
namespace {

using Lines = std::vector<std::string>;

const std::string kStartUp = "Varnel Go daemon starting up...\n";
constexpr size_t kLineLimit = 10'485'760;

// Expected standard error: exact lines, except that "JSON unmarshal error: *" and
// "stdin scanner error: *" stand for any message.
void expectLog(const std::string& err, const Lines& expected) {
  const Lines got = splitLines(err);
  ASSERT_EQ(got.size(), expected.size()) << err;
  for (size_t i = 0; i < got.size(); ++i) {
    if (expected[i].ends_with("*")) {
      const std::string prefix = expected[i].substr(0, expected[i].size() - 1);
      EXPECT_TRUE(got[i].starts_with(prefix) && got[i].ends_with("\n") &&
                  got[i].size() > prefix.size() + 1)
          << "line " << i << ": " << got[i];
    } else {
      EXPECT_EQ(got[i], expected[i]) << "line " << i;
    }
  }
}

TEST(Daemon, ReadmeExample) {
  const Finished run = runDaemon(
      R"({"id":"1","file":"a.go","content":"package p\nfunc f(){ mu.Lock(); defer mu.Unlock() }"})"
      "\n");
  EXPECT_EQ(
      run.out,
      R"({"id":"1","file":"a.go","scopes":[{"startLine":2,"endLine":2,"varName":"mu","lockType":"Lock","isDefer":true}]})"
      "\n");
  expectLog(run.err, {kStartUp, "Processing request 1 for a.go\n",
                      "Successfully processed file. Found 1 scopes.\n"});
  EXPECT_EQ(run.status, 0);
}

TEST(Daemon, RequestRecordAndFramingEdgeCases) {
  const Finished run = runDaemon(
      R"({"id":"1","file":"a.go","content":"package p"})"
      "\n"
      R"({"id":1,"file":"b.go","content":"package q\nfunc g() {\n\tm.RLock()\n\tm.RUnlock()\n}\n"})"
      "\n"
      R"({"id":"2"})"
      "\r\n"
      "\n"
      " \t\n"
      R"(["x"])"
      "\n"
      R"("x")"
      "\n"
      "null\n"
      "\xEF\xBB\xBF"
      R"({"id":"bom"})"
      "\n"
      R"({"ID":"3","name":"ignored","File":"<a>&b.go"})"
      "\r\n"
      R"({"id":"4\u2028\ud800"})"
      "\r");  // a final line without LF; its lone CR removed
  EXPECT_EQ(
      splitLines(run.out),
      (Lines{
          R"({"id":"1","file":"a.go","scopes":null})"
          "\n",
          R"({"id":"2","file":"b.go","scopes":[{"startLine":3,"endLine":4,"varName":"m","lockType":"RLock","isDefer":false}]})"
          "\n",
          R"({"id":"2","file":"b.go","scopes":[{"startLine":3,"endLine":4,"varName":"m","lockType":"RLock","isDefer":false}]})"
          "\n",
          R"({"id":"3","file":"\u003ca\u003e\u0026b.go","scopes":[{"startLine":3,"endLine":4,"varName":"m","lockType":"RLock","isDefer":false}]})"
          "\n",
          "{\"id\":\"4\\u2028\xEF\xBF\xBD\",\"file\":\"\\u003ca\\u003e\\u0026b.go\",\"scopes\":[{"
          "\"startLine\":3,\"endLine\":4,\"varName\":\"m\",\"lockType\":\"RLock\",\"isDefer\":"
          "false}]}\n"}));
  expectLog(
      run.err,
      {kStartUp, "Processing request 1 for a.go\n",
       "Successfully processed file. Found 0 scopes.\n", "JSON unmarshal error: *",
       "Processing request 2 for b.go\n", "Successfully processed file. Found 1 scopes.\n",
       "JSON unmarshal error: *", "JSON unmarshal error: *", "JSON unmarshal error: *",
       "JSON unmarshal error: *", "Processing request 2 for b.go\n",
       "Successfully processed file. Found 1 scopes.\n", "JSON unmarshal error: *",
       "Processing request 3 for <a>&b.go\n", "Successfully processed file. Found 1 scopes.\n",
       "Processing request 4\xE2\x80\xA8\xEF\xBF\xBD for <a>&b.go\n",
       "Successfully processed file. Found 1 scopes.\n"});
  EXPECT_EQ(run.status, 0);
}

TEST(Daemon, EmptyInput) {
  const Finished run = runDaemon("");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kStartUp);
  EXPECT_EQ(run.status, 0);
}

TEST(Daemon, AnswersEachRequestBeforeReadingTheNext) {
  DaemonProcess daemon;
  ASSERT_TRUE(daemon.write(R"({"id":"1","file":"a.go","content":"package p"})"
                           "\n"));
  EXPECT_EQ(daemon.readLine(), R"({"id":"1","file":"a.go","scopes":null})"
                               "\n");
  ASSERT_TRUE(daemon.write("not json\n"));  // never answered
  ASSERT_TRUE(
      daemon.write(R"({"id":"2","content":"package p; func f() { mu.Lock(); mu.Unlock() }"})"
                   "\n"));
  EXPECT_EQ(
      daemon.readLine(),
      R"({"id":"2","file":"a.go","scopes":[{"startLine":1,"endLine":1,"varName":"mu","lockType":"Lock","isDefer":false}]})"
      "\n");
  ASSERT_TRUE(daemon.write(R"({"id":"3"})"));  // no LF yet: the line is not complete
  ASSERT_TRUE(daemon.write("\n"));
  EXPECT_EQ(
      daemon.readLine(),
      R"({"id":"3","file":"a.go","scopes":[{"startLine":1,"endLine":1,"varName":"mu","lockType":"Lock","isDefer":false}]})"
      "\n");
  const Finished rest = daemon.finish();
  EXPECT_EQ(rest.out, "");
  expectLog(rest.err,
            {kStartUp, "Processing request 1 for a.go\n",
             "Successfully processed file. Found 0 scopes.\n", "JSON unmarshal error: *",
             "Processing request 2 for a.go\n", "Successfully processed file. Found 1 scopes.\n",
             "Processing request 3 for a.go\n", "Successfully processed file. Found 1 scopes.\n"});
  EXPECT_EQ(rest.status, 0);
}

TEST(Daemon, HostClosingStandardOutputGetsEncodeErrorsAndStatusZero) {
  DaemonProcess daemon;
  daemon.closeOutput();
  ASSERT_TRUE(daemon.write(R"({"id":"1","file":"a.go","content":"package p"})"
                           "\n"
                           R"({"id":"2"})"
                           "\n"
                           R"({"id":"3"})"
                           "\n"));
  const Finished run = daemon.finish();
  const Lines log = splitLines(run.err);
  ASSERT_EQ(log.size(), 10u) << run.err;
  // Every request after the host closed the pipe logs the same first failure.
  for (size_t i : {3u, 6u, 9u}) {
    EXPECT_TRUE(log[i].starts_with("JSON encode error: ")) << log[i];
    EXPECT_EQ(log[i], log[3]);
  }
  EXPECT_EQ(log[4], "Processing request 2 for a.go\n");
  EXPECT_EQ(run.status, 0);
}

// A valid request line of exactly `length` bytes (without its LF).
std::string requestOfLength(size_t length) {
  const std::string head = R"({"id":"big","file":"big.go","content":"package p\n//)";
  const std::string tail = R"("})";
  return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

TEST(Daemon, LineOneByteUnderTheLimitIsAnswered) {
  const Finished run = runDaemon(requestOfLength(kLineLimit - 1) + "\n" +
                                 R"({"id":"after"})"
                                 "\n");
  EXPECT_EQ(splitLines(run.out), (Lines{R"({"id":"big","file":"big.go","scopes":null})"
                                        "\n",
                                        R"({"id":"after","file":"big.go","scopes":null})"
                                        "\n"}));
  expectLog(run.err, {kStartUp, "Processing request big for big.go\n",
                      "Successfully processed file. Found 0 scopes.\n",
                      "Processing request after for big.go\n",
                      "Successfully processed file. Found 0 scopes.\n"});
  EXPECT_EQ(run.status, 0);
}

// The text is decoded in place in the line reader's buffer. A line that leaves it unchanged is
// answered for it even when reading that line made the buffer grow and move, and when the text
// came in a line as long as a line may be.
TEST(Daemon, TextLeftUnchangedSurvivesTheBufferMovingOn) {
  const std::string locked = R"(package p\nfunc f() {\n\tmu.Lock()\n\tmu.Unlock()\n}\n)";
  // A comment fills the longest line, with a stray byte (unescaped to three) at its end.
  const std::string head = R"({"id":"4","content":")" + locked + "//";
  const std::string tail =
      "\xFF"
      R"(\n"})";
  const std::string longest =
      head + std::string(kLineLimit - 1 - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(longest.size(), kLineLimit - 1);
  const Finished run = runDaemon(R"({"id":"1","content":")" + locked +
                                 R"("})"
                                 "\n" +
                                 R"({"id":"2","content":"package q//)" +
                                 std::string(5'000'000, 'x') +  // unterminated: rejected
                                 "\n"
                                 R"({"id":"3"})"
                                 "\n" +
                                 longest +
                                 "\n"
                                 R"({"id":"5"})"
                                 "\n");
  const auto answer = [](std::string_view id, std::string_view scopes) {
    return R"({"id":")" + std::string(id) + R"(","file":"","scopes":)" + std::string(scopes) +
           "}\n";
  };
  const std::string scope =
      R"([{"startLine":3,"endLine":4,"varName":"mu","lockType":"Lock","isDefer":false}])";
  EXPECT_EQ(splitLines(run.out), (Lines{answer("1", scope), answer("3", scope), answer("4", scope),
                                        answer("5", scope)}));
  EXPECT_EQ(run.status, 0);
}

TEST(Daemon, LineAtTheLimitEndsWithStatusOne) {
  for (const std::string& longLine :
       {requestOfLength(kLineLimit) + "\n", requestOfLength(kLineLimit - 1) + "\r\n"}) {
    const Finished run = runDaemon(R"({"id":"1","file":"a.go","content":"package p"})"
                                   "\n" +
                                   longLine +
                                   R"({"id":"after"})"
                                   "\n");
    EXPECT_EQ(run.out, R"({"id":"1","file":"a.go","scopes":null})"
                       "\n");
    expectLog(run.err,
              {kStartUp, "Processing request 1 for a.go\n",
               "Successfully processed file. Found 0 scopes.\n", "stdin scanner error: *"});
    EXPECT_EQ(run.status, 1);
  }
}

// 99,998 nested parentheses in a package-level declaration, the deepest the Go toolchain's
// parser accepts there: the parser recurses once per level, so this needs the daemon's large
// stack. A stack overflow on that thread can end it silently with status 0 (it does under
// wine), so the answer itself is checked: the function after the deep expression is analyzed.
// One level more gives the empty file, still answered.
TEST(Daemon, DeepNestingIsAnswered) {
  const auto request = [](const std::string& id, size_t depth) {
    return R"({"id":")" + id + R"(","file":"d.go","content":"package p\nvar x = )" +
           std::string(depth, '(') + "1" + std::string(depth, ')') +
           R"(\nfunc g() { m.Lock(); defer m.Unlock() }\n"})"
           "\n";
  };
  const Finished run = runDaemon(request("deep", 99'998) + request("deeper", 99'999));
  EXPECT_EQ(
      splitLines(run.out),
      (Lines{
          R"({"id":"deep","file":"d.go","scopes":[{"startLine":3,"endLine":3,"varName":"m","lockType":"Lock","isDefer":true}]})"
          "\n",
          R"({"id":"deeper","file":"d.go","scopes":null})"
          "\n"}));
  expectLog(run.err, {kStartUp, "Processing request deep for d.go\n",
                      "Successfully processed file. Found 1 scopes.\n",
                      "Processing request deeper for d.go\n",
                      "Successfully processed file. Found 0 scopes.\n"});
  EXPECT_EQ(run.status, 0);
}

TEST(Daemon, UnreadableStandardInputEndsWithStatusOne) {
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  DaemonProcess daemon(directory);
  ::close(directory);
  const Finished run = daemon.finish();
  EXPECT_EQ(run.out, "");
  expectLog(run.err, {kStartUp, "stdin scanner error: *"});
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace varnel::service::testing
