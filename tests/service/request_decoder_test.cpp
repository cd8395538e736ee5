#include "service/request_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace varnel::service {
namespace {

const Request kBefore{"old-id", "old.go", "package old"};

// `count` escaped tabs: each unescapes to one byte fewer than it takes in the line.
std::string repeatEscape(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += R"(\t)";
  return out;
}

// The decoder rewrites each line in place and the record's text may be a view into it, so
// every line is decoded from a copy that lives as long as this object.
class Decoding {
 public:
  std::optional<std::string> operator()(std::string_view line, Request& request) {
    lines_.emplace_back(line);
    return decoder_.decode(lines_.back(), request);
  }

 private:
  std::deque<std::string> lines_;
  RequestDecoder decoder_;
};

struct DecodeCase {
  std::string line;
  bool accepted;
  Request after;  // the record after decoding into a copy of kBefore
};

void expectDecodes(const DecodeCase& c) {
  SCOPED_TRACE("line: " + c.line.substr(0, 120));
  Request request = kBefore;
  Decoding decode;
  const std::optional<std::string> error = decode(c.line, request);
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
      Decoding decode;
      const std::string line = std::string("{\"") + key + "\":\"" + c.value + "\"}";
      ASSERT_EQ(decode(line, request), std::nullopt) << line;
      EXPECT_EQ(key == std::string("id") ? request.ID : request.Content, c.expected) << line;
    }
  }
  // Invalid bytes in keys are replaced too, so such a key matches nothing.
  expectDecodes({"{\"i\xFF\":\"1\"}", true, kBefore});
}

// Strings are unescaped in place, in blocks of sixteen bytes, behind a read position
// that runs ahead of the write position by as much as the escapes so far have saved. Every kind
// of stop (escape, surrogate pair, UTF-8 sequence, stray byte, closing quotation mark) is put
// at every offset across the blocks' edges, after every gap from none to wider than a block.
TEST(RequestDecoder, UnescapesInPlaceAtEveryBlockEdgeAndGap) {
  struct Piece {
    std::string escaped;
    std::string decoded;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Piece pieces[] = {
      {"", ""},
      {R"(\n)", "\n"},
      {R"(\")", "\""},
      {R"(\u00e9)", "\xC3\xA9"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\ud83dx)", fffd + "x"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", fffd},  // one byte becomes three: outgrows its place while the gap is short
      {"\xE2\x82\xFF\xFF", fffd + fffd + fffd + fffd},
  };
  for (const char* key : {"id", "content"}) {
    for (size_t gap = 0; gap <= 18; ++gap) {
      for (size_t offset = 0; offset <= 33; ++offset) {
        for (const Piece& piece : pieces) {
          for (size_t tail : {0, 1, 7, 8, 9, 15, 16, 17, 40}) {
            const std::string escaped = repeatEscape(gap) + std::string(offset, 'a') +
                                        piece.escaped + std::string(tail, 'b');
            const std::string decoded = std::string(gap, '\t') + std::string(offset, 'a') +
                                        piece.decoded + std::string(tail, 'b');
            const std::string line = std::string("{\"") + key + "\":\"" + escaped + "\"}";
            Request request = kBefore;
            Decoding decode;
            ASSERT_EQ(decode(line, request), std::nullopt) << line;
            ASSERT_EQ(key == std::string("id") ? std::string_view(request.ID) : request.Content,
                      decoded)
                << line;
          }
        }
      }
    }
  }
}

// A fault inside a string and the message that names it.
struct StringFault {
  std::string bytes;
  size_t at;            // the offending byte, within `bytes`
  std::string message;  // without the offset

  // The message for `bytes` placed at `start` in a line: it names the byte, then its offset
  // ("invalid byte 0x01 at offset 40 inside a string").
  std::string messageAt(size_t start) const {
    const size_t split = message.find(" in");
    return message.substr(0, split) + " at offset " + std::to_string(start + at) +
           message.substr(split);
  }
};

// What goes wrong inside a string is reported at its offset in the line as it came, wherever
// it falls among the blocks and however far the unescaped text lags behind.
TEST(RequestDecoder, StringErrorsAtEveryBlockEdgeAndGap) {
  const StringFault faults[] = {
      {"\x01", 0, "invalid byte 0x01 inside a string"},
      {"\x1f", 0, "invalid byte 0x1f inside a string"},
      {R"(\x)", 1, "invalid character 'x' in a string escape"},
      {R"(\u12G4)", 2, "invalid character '1' in a \\u escape"},  // named by its first digit
      {"\xFF\x02", 1, "invalid byte 0x02 inside a string"},
  };
  for (size_t gap = 0; gap <= 18; ++gap) {
    for (size_t offset = 0; offset <= 33; ++offset) {
      for (const StringFault& fault : faults) {
        const std::string head = R"({"content":")" + repeatEscape(gap) + std::string(offset, 'a');
        const std::string line = head + fault.bytes + std::string(20, 'z') + "\"}";
        Request request = kBefore;
        Decoding decode;
        const std::optional<std::string> error = decode(line, request);
        ASSERT_TRUE(error.has_value()) << line;
        EXPECT_EQ(*error, fault.messageAt(head.size())) << line;
        EXPECT_EQ(request.Content, kBefore.Content);
      }
      // A string cut short by the end of the line.
      Request request = kBefore;
      Decoding decode;
      EXPECT_EQ(decode(R"({"content":")" + repeatEscape(gap) + std::string(offset, 'a'), request),
                "unexpected end of JSON input");
    }
  }
}

// Strings that are only checked (values of other keys, strings inside arrays and objects) are
// read by the same rules, and also block by block; their faults are named by the offending
// byte, a bad \u escape too (the decoded fields name its first digit, above).
TEST(RequestDecoder, CheckedStringErrorsAtEveryBlockEdge) {
  const StringFault faults[] = {
      {"\x01", 0, "invalid byte 0x01 inside a string"},
      {"\n", 0, "invalid byte 0x0a inside a string"},
      {R"(\x)", 1, "invalid character 'x' in a string escape"},
      {R"(\u12G4)", 4, "invalid character 'G' in a \\u escape"},
      {"\xFF\x02", 1, "invalid byte 0x02 inside a string"},  // a stray byte is no fault here
  };
  for (const char* opening : {R"({"x":")", R"({"x":["a",{"y":")"}) {
    for (size_t gap = 0; gap <= 3; ++gap) {
      for (size_t offset = 0; offset <= 33; ++offset) {
        for (const StringFault& fault : faults) {
          const std::string head = opening + repeatEscape(gap) + std::string(offset, 'a');
          const std::string line = head + fault.bytes + std::string(20, 'z') + "\"}]}";
          Request request = kBefore;
          Decoding decode;
          EXPECT_EQ(decode(line, request), fault.messageAt(head.size())) << line;
          EXPECT_EQ(request.ID, kBefore.ID);
        }
      }
    }
  }
  // Cut short by the end of the line, in a \u escape: the checked string says so; the decoded
  // field names the escape's first digit.
  Request request = kBefore;
  Decoding decode;
  EXPECT_EQ(decode(R"({"x":"\u12)", request), "unexpected end of JSON input");
  EXPECT_EQ(decode(R"({"id":"\u12)", request), "invalid character '1' at offset 9 in a \\u escape");
  EXPECT_EQ(decode(R"(["\u12G4"])", request), "invalid character 'G' at offset 6 in a \\u escape");
}

// Past a string that was unescaped in place, the line reads as it came: a fault there, a stray
// byte outside any string included, is named as the host sent it, at its offset in the line.
TEST(RequestDecoder, FaultsAfterRewrittenStringsAreNamedAsTheyCame) {
  const std::string escaped = R"({"content":"\t\t\t\t\ud83d\ude00\u00e9\n)" + std::string(20, 'a');
  struct Case {
    std::string rest;  // after `escaped`
    std::string error;
  };
  const size_t at = escaped.size();
  const Case cases[] = {
      {"\"\xFF",
       "invalid byte 0xff at offset " + std::to_string(at + 1) + " after an object member"},
      {"\",\xFF", "invalid byte 0xff at offset " + std::to_string(at + 2) +
                      " where an object key should start"},
      {"\",\"id\":\xC3\xA9}",
       "invalid byte 0xc3 at offset " + std::to_string(at + 7) + " where a value should start"},
      {"\",\"x\":[\xFF]}",
       "invalid byte 0xff at offset " + std::to_string(at + 7) + " where a value should start"},
      {"\"}\xFF",
       "invalid byte 0xff at offset " + std::to_string(at + 2) + " after the top-level value"},
      {"\",\"id\":\"\x7F\x01\"}",
       "invalid byte 0x01 at offset " + std::to_string(at + 9) + " inside a string"},
      {"\"", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    Request request = kBefore;
    Decoding decode;
    EXPECT_EQ(decode(escaped + c.rest, request), c.error) << c.rest;
    EXPECT_EQ(request.Content, kBefore.Content);
  }
}

TEST(RequestDecoder, ReusesTheRecordAcrossLines) {
  Request request;
  Decoding decode;
  ASSERT_EQ(decode(R"({"id":"1","file":"a.go","content":"package p"})", request), std::nullopt);
  EXPECT_NE(decode(R"({"id":1,"file":"b.go"})", request), std::nullopt);
  ASSERT_EQ(decode(R"({"id":"2"})", request), std::nullopt);
  EXPECT_EQ(request.ID, "2");
  EXPECT_EQ(request.File, "b.go");
  EXPECT_EQ(request.Content, "package p");
}

// The text is left where it was unescaped, in its line; a line that leaves it unchanged, taken
// or rejected, gets it copied out of the earlier line, whose bytes the line reader reuses once
// the next line has been handed out. Each line here is overwritten as soon as the one after it
// has been decoded, as the reader may.
TEST(RequestDecoder, TextOutlivesTheLineItCameIn) {
  struct Step {
    std::string line;
    bool accepted;
    std::string content;  // the record's text afterwards
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Step steps[] = {
      {R"({"content":"package a\n"})", true, "package a\n"},
      {R"({"id":"1"})", true, "package a\n"},
      {R"({"id":"2"})", true, "package a\n"},
      {R"({"content":"package b"})", true, "package b"},
      {R"({"content":"package c"} x)", false, "package b"},  // invalid: changes nothing
      {R"({"id":"3"})", true, "package b"},
      // A text that outgrew its place in the line (stray bytes become three-byte characters).
      {"{\"content\":\"\xFF\xFF\xFF\xFF\"}", true, fffd + fffd + fffd + fffd},
      {R"({"id":"4"})", true, fffd + fffd + fffd + fffd},
      {"{\"content\":\"\xFE\xFE\"} x", false, fffd + fffd + fffd + fffd},
      {"{\"content\":\"\xFE\xFE\",\"id\":5}", false, fffd + fffd},  // applied all the same
      {R"({"content":"package d","content":null})", true, "package d"},
      {"null", true, "package d"},
  };
  Request request;
  RequestDecoder decoder;
  std::string lines[2];  // this line and the one before, as the line reader keeps them
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].line);
    std::string& line = lines[i % 2];
    std::string& before = lines[(i + 1) % 2];
    line = steps[i].line;
    EXPECT_EQ(!decoder.decode(line, request).has_value(), steps[i].accepted);
    std::fill(before.begin(), before.end(), '#');
    EXPECT_EQ(request.Content, steps[i].content);
    decoder.releaseStorageOver(0, request);  // frees all but the record's text
    EXPECT_EQ(request.Content, steps[i].content);
  }
}

}  // namespace
}  // namespace varnel::service
