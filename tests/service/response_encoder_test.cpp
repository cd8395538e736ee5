#include "service/response_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace varnel::service {
namespace {

analyzer::LockScope scope(int64_t start, int64_t end, std::string var, std::string_view type,
                          bool isDefer) {
  return {start, end, std::move(var), type, isDefer};
}

TEST(ResponseEncoder, EncodesResponseLines) {
  struct Case {
    Response response;
    std::string line;
  };
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  const Case cases[] = {
      {{"1", "a.go", std::nullopt, ""}, "{\"id\":\"1\",\"file\":\"a.go\",\"scopes\":null}\n"},
      {{"", "", std::nullopt, ""}, "{\"id\":\"\",\"file\":\"\",\"scopes\":null}\n"},
      {{"1", "a.go", std::nullopt, "parse failed"},
       "{\"id\":\"1\",\"file\":\"a.go\",\"scopes\":null,\"error\":\"parse failed\"}\n"},
      {{"7", "<dir>&x.go", std::vector{scope(2, 2, "mu", "Lock", true)}, ""},
       "{\"id\":\"7\",\"file\":\"\\u003cdir\\u003e\\u0026x.go\",\"scopes\":[{\"startLine\":2,"
       "\"endLine\":2,\"varName\":\"mu\",\"lockType\":\"Lock\",\"isDefer\":true}]}\n"},
      {{"8", "b.go",
        std::vector{scope(14, 16, "cache", "RLock", false), scope(11, 19, "s.mu", "Lock", true),
                    scope(max, min, "m[...]\"", "Lock", false)},
        ""},
       "{\"id\":\"8\",\"file\":\"b.go\",\"scopes\":["
       "{\"startLine\":14,\"endLine\":16,\"varName\":\"cache\",\"lockType\":\"RLock\",\"isDefer\":"
       "false},"
       "{\"startLine\":11,\"endLine\":19,\"varName\":\"s.mu\",\"lockType\":\"Lock\",\"isDefer\":"
       "true},"
       "{\"startLine\":9223372036854775807,\"endLine\":-9223372036854775808,\"varName\":\"m[...]"
       "\\\"\","
       "\"lockType\":\"Lock\",\"isDefer\":false}]}\n"},
  };
  for (const Case& c : cases) {
    std::string out = "kept:";
    appendResponseLine(out, c.response);
    EXPECT_EQ(out, "kept:" + c.line);
  }
}

TEST(ResponseWriter, WritesEachLineInOneCallAndStaysFailedAfterAFailure) {
  std::vector<std::string> writes;
  std::string nextResult;
  ResponseWriter writer([&](std::string_view bytes) {
    writes.emplace_back(bytes);
    return nextResult;
  });
  const Response first{"1", "a.go", std::nullopt, ""};
  EXPECT_EQ(writer.write(first), "");
  EXPECT_EQ(writer.write({"2", "b.go", std::nullopt, ""}), "");
  nextResult = "write /dev/stdout: broken pipe";
  EXPECT_EQ(writer.write(first), "write /dev/stdout: broken pipe");
  nextResult = "";
  EXPECT_EQ(writer.write(first), "write /dev/stdout: broken pipe");  // sticky: nothing is written
  EXPECT_EQ(writer.write(first), "write /dev/stdout: broken pipe");
  EXPECT_EQ(writes,
            (std::vector<std::string>{"{\"id\":\"1\",\"file\":\"a.go\",\"scopes\":null}\n",
                                      "{\"id\":\"2\",\"file\":\"b.go\",\"scopes\":null}\n",
                                      "{\"id\":\"1\",\"file\":\"a.go\",\"scopes\":null}\n"}));
}

}  // namespace
}  // namespace varnel::service
