#include "service/request_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel::service {
namespace {

const Request kBefore{"old-id", "old.go", "package old"};

struct DecodeCase {
  std::string line;
  bool accepted;
  Request after;  // the record after decoding into a copy of kBefore
};

void expectDecodes(const DecodeCase& c) {
  SCOPED_TRACE("line: " + c.line.substr(0, 120));
  Request request = kBefore;
  const std::optional<std::string> error = decodeRequest(c.line, request);
  EXPECT_EQ(!error.has_value(), c.accepted) << "error: " << error.value_or("");
  EXPECT_FALSE(error && error->empty()) << "a rejection carries a message";
  EXPECT_EQ(request.ID, c.after.ID);
  EXPECT_EQ(request.File, c.after.File);
  EXPECT_EQ(request.Content, c.after.Content);
}

TEST(RequestDecoder, AppliesStringMembers) {
  const DecodeCase cases[] = {
      {R"({"id":"1","file":"a.go","content":"package p\nfunc f(){}"})",
       true,
       {"1", "a.go", "package p\nfunc f(){}"}},
      {R"( { "id" : "1" ,	"file":"a.go" } )"
       "\r",
       true,
       {"1", "a.go", "package old"}},
      {R"({})", true, kBefore},
      {R"({"name":"x","id":"7","extra":{"id":"nested, ignored"}})",
       true,
       {"7", "old.go", "package old"}},
      // Case: exact names first, otherwise names differing only in ASCII case.
      {R"({"ID":"1","FILE":"b.go","Content":"c"})", true, {"1", "b.go", "c"}},
      {R"({"iD":"1","fIlE":"b.go"})", true, {"1", "b.go", "package old"}},
      {R"({"idx":"1","i d":"2"})", true, kBefore},
      // Keys are compared after unescaping.
      {R"({"i\u0064":"1","\u0046ile":"b.go"})", true, {"1", "b.go", "package old"}},
      // Repeated keys: every string is applied, so the last one wins; null changes nothing.
      {R"({"id":"1","id":"2"})", true, {"2", "old.go", "package old"}},
      {R"({"id":"1","ID":"2"})", true, {"2", "old.go", "package old"}},
      {R"({"id":"1","id":null})", true, {"1", "old.go", "package old"}},
      {R"({"id":null,"file":null,"content":null})", true, kBefore},
      {R"({"id":""})", true, {"", "old.go", "package old"}},
  };
  for (const DecodeCase& c : cases) expectDecodes(c);
}

TEST(RequestDecoder, TopLevelValueKinds) {
  const DecodeCase cases[] = {
      {"null", true, kBefore},  // answered with the record as it stands
      {" \tnull\r", true, kBefore},
      {"[]", false, kBefore},
      {R"(["id","1"])", false, kBefore},
      {R"("{\"id\":\"1\"}")", false, kBefore},
      {"1", false, kBefore},
      {"-0.5e3", false, kBefore},
      {"true", false, kBefore},
      {"false", false, kBefore},
  };
  for (const DecodeCase& c : cases) expectDecodes(c);
}

TEST(RequestDecoder, WrongValueKindRejectsAfterApplyingTheOtherMembers) {
  const DecodeCase cases[] = {
      {R"({"id":1,"file":"a.go","content":"c"})", false, {"old-id", "a.go", "c"}},
      {R"({"file":"a.go","id":true,"content":"c"})", false, {"old-id", "a.go", "c"}},
      {R"({"content":{"x":"y"},"id":"9"})", false, {"9", "old.go", "package old"}},
      {R"({"FILE":["a.go"],"id":"9"})", false, {"9", "old.go", "package old"}},
      {R"({"id":"1","id":2})", false, {"1", "old.go", "package old"}},
      {R"({"id":2,"id":"3"})", false, {"3", "old.go", "package old"}},
      // A wrong kind under an ignored key is no error.
      {R"({"ids":2,"id":"3"})", true, {"3", "old.go", "package old"}},
  };
  for (const DecodeCase& c : cases) expectDecodes(c);
}

TEST(RequestDecoder, InvalidJsonChangesNothing) {
  const std::string lines[] = {
      "",
      "   ",
      "\r",
      R"({"id":"1")",
      R"({"id":"1",)",
      R"({"id":"1"} x)",  // trailing text, though the object was fine
      R"({"id":"1"}{"id":"2"})",
      "\xEF\xBB\xBF{\"id\":\"1\"}",  // byte-order mark
      "{\f\"id\":\"1\"}",            // form feed is not JSON whitespace
      R"({"id":"1",})",
      R"({,})",
      R"({"id" "1"})",
      R"({'id':'1'})",
      R"({id:"1"})",
      R"({"id":"1";"file":"a"})",
      R"({"x":[1,2,],"id":"1"})",
      R"({"x":[1 2],"id":"1"})",
      R"({"x":{"a":1,},"id":"1"})",
      "{\"id\":\"a\tb\"}",  // raw control bytes inside a string
      "{\"id\":\"a\nb\"}",
      std::string("{\"id\":\"a\0b\"}", 11),
      "{\"id\":\"a\x1f\"}",
      R"({"id":"\x41"})",  // escapes outside the JSON set
      R"({"id":"\'"})",
      R"({"id":"\U0041"})",
      R"({"id":"\u004"})",
      R"({"id":"\u00G1"})",
      R"({"id":"abc)",
      R"({"id":"abc\)",
      // Numbers follow JSON's grammar exactly.
      R"({"x":01,"id":"1"})",
      R"({"x":+1,"id":"1"})",
      R"({"x":.5,"id":"1"})",
      R"({"x":1.,"id":"1"})",
      R"({"x":-,"id":"1"})",
      R"({"x":1e,"id":"1"})",
      R"({"x":1e+,"id":"1"})",
      R"({"x":0x10,"id":"1"})",
      R"({"x":NaN,"id":"1"})",
      R"({"x":-Infinity,"id":"1"})",
      R"({"x":--1,"id":"1"})",
      R"({"x":1.5.2,"id":"1"})",
      // Literals are exact and lowercase.
      R"({"x":nul,"id":"1"})",
      R"({"x":True,"id":"1"})",
      R"({"x":nulll,"id":"1"})",
      R"({"x":fals,"id":"1"})",
  };
  for (const std::string& line : lines) expectDecodes({line, false, kBefore});
}

TEST(RequestDecoder, NumbersInIgnoredMembers) {
  for (const char* number : {"0", "-0", "7", "-12", "0.5", "-0.0", "1e5", "1E+5", "2.5e-3",
                             "123456789012345678901234567890"}) {
    expectDecodes(
        {std::string(R"({"x":)") + number + R"(,"id":"n"})", true, {"n", "old.go", "package old"}});
  }
}

TEST(RequestDecoder, IgnoredValuesAreSkippedWhole) {
  // Brackets and quotes inside strings of ignored members must not confuse the skipping.
  expectDecodes({R"({"x":{"y":["]}",{"z":"\"}]"}],"q":[[],{}]},"id":"n","w":"\\"})",
                 true,
                 {"n", "old.go", "package old"}});
}

TEST(RequestDecoder, NestingLimitIsTenThousandLevels) {
  const auto nested = [](size_t levels) {
    // The outer object is one level; the rest are arrays under an ignored key.
    return R"({"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
           R"(,"id":"n"})";
  };
  expectDecodes({nested(10'000), true, {"n", "old.go", "package old"}});
  expectDecodes({nested(10'001), false, kBefore});
  expectDecodes({nested(200'000), false, kBefore});
  // Mixed objects and arrays count together.
  std::string mixed = "{";
  for (int i = 0; i < 4'999; ++i) mixed += R"("a":[{)";
  std::string closing;
  for (int i = 0; i < 4'999; ++i) closing += "}]";
  expectDecodes({mixed + closing + "}", true, kBefore});  // 1 + 2 * 4,999 = 9,999 levels
  expectDecodes({mixed + R"("b":[])" + closing + "}", true, kBefore});     // 10,000 levels
  expectDecodes({mixed + R"("b":[[]])" + closing + "}", false, kBefore});  // 10,001
}

TEST(RequestDecoder, UnescapesStrings) {
  struct Case {
    std::string value;     // the JSON string's body, between the quotation marks
    std::string expected;  // the field's bytes
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
      {R"(\u0041\u00e9\u20AC)", "A\xC3\xA9\xE2\x82\xAC"},
      {R"(a\u0000b)", std::string("a\0b", 3)},
      {R"(\u2028)", "\xE2\x80\xA8"},
      // Surrogates: a high one directly followed by an escaped low one is one character;
      // anything else is U+FFFD.
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
      {R"(\ud83d)", fffd},
      {R"(\ude00)", fffd},
      {R"(\ud83dx)", fffd + "x"},
      {R"(\ud83d\u0041)", fffd + "A"},
      {R"(\ud83d\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
      {R"(\ude00\ud83d)", fffd + fffd},
      {R"(\ud83d\n)", fffd + "\n"},
      // Well-formed UTF-8 stays; each byte of an ill-formed sequence becomes U+FFFD.
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\x7F",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\x7F"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\x80", fffd},
      {"\xE2\x82", fffd + fffd},
      {"\xE2\x82x", fffd + fffd + "x"},
      {"\xC0\x80", fffd + fffd},                        // overlong
      {"\xE0\x9F\xBF", fffd + fffd + fffd},             // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF0\x9F\x98", fffd + fffd + fffd},             // truncated
      {"\xF8\x88\x80\x80\x80", fffd + fffd + fffd + fffd + fffd},
      {std::string(100, 'a') + "\xFF" + std::string(9, 'b') + "\\\\",
       std::string(100, 'a') + fffd + std::string(9, 'b') + "\\"},
  };
  for (const Case& c : cases) {
    for (const char* key : {"id", "content"}) {
      Request request = kBefore;
      const std::string line = std::string("{\"") + key + "\":\"" + c.value + "\"}";
      ASSERT_EQ(decodeRequest(line, request), std::nullopt) << line;
      EXPECT_EQ(key == std::string("id") ? request.ID : request.Content, c.expected) << line;
    }
  }
  // Invalid bytes in keys are replaced too, so such a key matches nothing.
  expectDecodes({"{\"i\xFF\":\"1\"}", true, kBefore});
}

TEST(RequestDecoder, ReusesTheRecordAcrossLines) {
  Request request;
  ASSERT_EQ(decodeRequest(R"({"id":"1","file":"a.go","content":"package p"})", request),
            std::nullopt);
  EXPECT_NE(decodeRequest(R"({"id":1,"file":"b.go"})", request), std::nullopt);
  ASSERT_EQ(decodeRequest(R"({"id":"2"})", request), std::nullopt);
  EXPECT_EQ(request.ID, "2");
  EXPECT_EQ(request.File, "b.go");
  EXPECT_EQ(request.Content, "package p");
}

}  // namespace
}  // namespace varnel::service
