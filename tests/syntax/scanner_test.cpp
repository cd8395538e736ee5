#include "syntax/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "go_corpus.h"
#include "syntax/scanner_chars.h"

namespace varnel::syntax {
namespace {

struct Scanned {
  std::vector<Token> tokens;  // up to and including Eof
  std::vector<SyntaxError> errors;
};

Scanned scanAll(std::string_view src) {
  LineTable lines(src);
  ErrorList errors;
  Scanner scanner(src, lines, errors);
  Scanned out;
  // Every call consumes at least one byte or ends the text, so this bound is never reached by a
  // correct scanner; it keeps a broken one from hanging the test.
  for (size_t guard = 0; guard <= 2 * src.size() + 2; ++guard) {
    out.tokens.push_back(scanner.next());
    if (out.tokens.back().kind == Tok::Eof) break;
  }
  out.errors = errors.kept();
  return out;
}

std::string_view textOf(std::string_view src, const Token& t) {
  return src.substr(t.start, t.end - t.start);
}

// "identifier(x) ;auto@1 EOF" style rendering, for compact expectations.
std::string render(std::string_view src, const Scanned& s) {
  std::string out;
  for (const Token& t : s.tokens) {
    if (!out.empty()) out += ' ';
    if (t.kind == Tok::Semicolon && t.autoSemicolon) {
      out += ";auto@" + std::to_string(t.start);
    } else if (t.kind == Tok::Eof) {
      out += "EOF";
    } else {
      out += std::string(textOf(src, t));
    }
  }
  return out;
}

// --- Single tokens ---------------------------------------------------------------------------

struct OneToken {
  const char* src;
  Tok kind;
};

void PrintTo(const OneToken& row, std::ostream* os) {
  *os << testing::PrintToString(row.src);
}

class SingleTokenTest : public testing::TestWithParam<OneToken> {};

// The whole text is one token of the expected kind, with no error.
TEST_P(SingleTokenTest, ScansAsOneToken) {
  const std::string_view src = GetParam().src;
  const Scanned s = scanAll(src);
  ASSERT_GE(s.tokens.size(), 2u) << src;
  EXPECT_EQ(s.tokens[0].kind, GetParam().kind) << src << ": got " << tokenName(s.tokens[0].kind);
  EXPECT_EQ(textOf(src, s.tokens[0]), src);
  EXPECT_TRUE(s.errors.empty()) << src << ": " << s.errors.front().message();
  // Then at most an automatic semicolon, then the end.
  const Token& last = s.tokens.back();
  EXPECT_EQ(last.kind, Tok::Eof);
  EXPECT_EQ(last.start, src.size());
  EXPECT_EQ(last.end, src.size());
  EXPECT_LE(s.tokens.size(), 3u);
}

// Every operator and punctuation mark, with the spelling tokenName gives it.
const OneToken kOperators[] = {
    {"+", Tok::Add},         {"-", Tok::Sub},
    {"*", Tok::Mul},         {"/", Tok::Quo},
    {"%", Tok::Rem},         {"&", Tok::And},
    {"|", Tok::Or},          {"^", Tok::Xor},
    {"<<", Tok::Shl},        {">>", Tok::Shr},
    {"&^", Tok::AndNot},     {"+=", Tok::AddAssign},
    {"-=", Tok::SubAssign},  {"*=", Tok::MulAssign},
    {"/=", Tok::QuoAssign},  {"%=", Tok::RemAssign},
    {"&=", Tok::AndAssign},  {"|=", Tok::OrAssign},
    {"^=", Tok::XorAssign},  {"<<=", Tok::ShlAssign},
    {">>=", Tok::ShrAssign}, {"&^=", Tok::AndNotAssign},
    {"&&", Tok::LAnd},       {"||", Tok::LOr},
    {"<-", Tok::Arrow},      {"++", Tok::Inc},
    {"--", Tok::Dec},        {"==", Tok::Eql},
    {"<", Tok::Lss},         {">", Tok::Gtr},
    {"=", Tok::Assign},      {"!", Tok::Not},
    {"~", Tok::Tilde},       {"!=", Tok::Neq},
    {"<=", Tok::Leq},        {">=", Tok::Geq},
    {":=", Tok::Define},     {"...", Tok::Ellipsis},
    {"(", Tok::LParen},      {"[", Tok::LBrack},
    {"{", Tok::LBrace},      {",", Tok::Comma},
    {".", Tok::Period},      {")", Tok::RParen},
    {"]", Tok::RBrack},      {"}", Tok::RBrace},
    {";", Tok::Semicolon},   {":", Tok::Colon},
};
INSTANTIATE_TEST_SUITE_P(Operators, SingleTokenTest, testing::ValuesIn(kOperators));

TEST(TokenNameTest, OperatorsAreNamedBySpelling) {
  for (const OneToken& op : kOperators) EXPECT_EQ(tokenName(op.kind), op.src);
}

const OneToken kKeywords[] = {
    {"break", Tok::Break},
    {"case", Tok::Case},
    {"chan", Tok::Chan},
    {"const", Tok::Const},
    {"continue", Tok::Continue},
    {"default", Tok::Default},
    {"defer", Tok::Defer},
    {"else", Tok::Else},
    {"fallthrough", Tok::Fallthrough},
    {"for", Tok::For},
    {"func", Tok::Func},
    {"go", Tok::Go},
    {"goto", Tok::Goto},
    {"if", Tok::If},
    {"import", Tok::Import},
    {"interface", Tok::Interface},
    {"map", Tok::Map},
    {"package", Tok::Package},
    {"range", Tok::Range},
    {"return", Tok::Return},
    {"select", Tok::Select},
    {"struct", Tok::Struct},
    {"switch", Tok::Switch},
    {"type", Tok::Type},
    {"var", Tok::Var},
};
INSTANTIATE_TEST_SUITE_P(Keywords, SingleTokenTest, testing::ValuesIn(kKeywords));

TEST(TokenNameTest, KeywordsAreNamedBySpelling) {
  for (const OneToken& kw : kKeywords) EXPECT_EQ(tokenName(kw.kind), kw.src);
}

const OneToken kIdentifiers[] = {
    {"x", Tok::Ident},
    {"_", Tok::Ident},
    {"_x9", Tok::Ident},
    {"ifx", Tok::Ident},
    {"Func", Tok::Ident},
    {"gox", Tok::Ident},
    {"interfaces", Tok::Ident},
    {"müx", Tok::Ident},
    {"日本", Tok::Ident},
    {"x٣", Tok::Ident},                // U+0663 ARABIC-INDIC DIGIT THREE (Nd) after a letter
    {"ǅx", Tok::Ident},                // U+01C5 (Lt)
    {"ʰ", Tok::Ident},                 // U+02B0 (Lm)
    {"𝒳", Tok::Ident},                 // U+1D4B3, a 4-byte letter
    {"x𝟘", Tok::Ident},                // U+1D7D8 MATHEMATICAL DOUBLE-STRUCK DIGIT ZERO (Nd)
    {"\xF0\xB2\x8E\xAF", Tok::Ident},  // U+323AF, last of CJK Ext. H (a First/Last range)
};
INSTANTIATE_TEST_SUITE_P(Identifiers, SingleTokenTest, testing::ValuesIn(kIdentifiers));

const OneToken kNumbers[] = {
    {"0", Tok::Int},         {"123", Tok::Int},       {"1_000_000", Tok::Int},
    {"0x1F", Tok::Int},      {"0X_1f", Tok::Int},     {"0xdead_beef", Tok::Int},
    {"0o17", Tok::Int},      {"0O_17", Tok::Int},     {"0777", Tok::Int},
    {"0_7", Tok::Int},       {"0b101", Tok::Int},     {"0B_1_0", Tok::Int},
    {"1.", Tok::Float},      {".5", Tok::Float},      {"1.5", Tok::Float},
    {"1e10", Tok::Float},    {"1E+10", Tok::Float},   {"1.5e-3", Tok::Float},
    {".5e1_0", Tok::Float},  {"1_0.2_5", Tok::Float}, {"0123.5", Tok::Float},
    {"089.5", Tok::Float},   {"09e1", Tok::Float},    {"0x1p-2", Tok::Float},
    {"0x1.8p1", Tok::Float}, {"0X.8P0", Tok::Float},  {"0x_1p+0", Tok::Float},
    {"0x1.p4", Tok::Float},  {"1i", Tok::Imag},       {"0i", Tok::Imag},
    {"1.5i", Tok::Imag},     {"1e3i", Tok::Imag},     {".5i", Tok::Imag},
    {"0x1p-2i", Tok::Imag},  {"0b1i", Tok::Imag},     {"0o7i", Tok::Imag},
    {"0xabci", Tok::Imag},   {"0123i", Tok::Imag},    {"089i", Tok::Imag},
};
INSTANTIATE_TEST_SUITE_P(Numbers, SingleTokenTest, testing::ValuesIn(kNumbers));

const OneToken kRunesAndStrings[] = {
    {"'a'", Tok::Char},
    {"'ä'", Tok::Char},
    {"'本'", Tok::Char},
    {R"('\a')", Tok::Char},
    {R"('\b')", Tok::Char},
    {R"('\f')", Tok::Char},
    {R"('\n')", Tok::Char},
    {R"('\r')", Tok::Char},
    {R"('\t')", Tok::Char},
    {R"('\v')", Tok::Char},
    {R"('\\')", Tok::Char},
    {R"('\'')", Tok::Char},
    {R"('\000')", Tok::Char},
    {R"('\377')", Tok::Char},
    {R"('\x7f')", Tok::Char},
    {R"('\xFF')", Tok::Char},
    {R"('\u12e4')", Tok::Char},
    {R"('\U00101234')", Tok::Char},
    {R"('"')", Tok::Char},
    {R"("")", Tok::String},
    {R"("abc")", Tok::String},
    {R"("\"")", Tok::String},
    {R"("'")", Tok::String},
    {R"("\a\b\f\n\r\t\v\\")", Tok::String},
    {R"("\u65e5本\U00008a9e")", Tok::String},
    {R"("\xff\000")", Tok::String},
    {"``", Tok::String},
    {"`raw \\n`", Tok::String},
    {"`a\r\nb\n\"c\"`", Tok::String},
};
INSTANTIATE_TEST_SUITE_P(RunesAndStrings, SingleTokenTest, testing::ValuesIn(kRunesAndStrings));

// --- Malformed input: an error, a token, and progress ----------------------------------------

struct Malformed {
  const char* src;
  Pos errorAt;       // position of the first error
  Tok kind;          // kind of the first token
  const char* text;  // text of the first token
};

void PrintTo(const Malformed& row, std::ostream* os) {
  *os << testing::PrintToString(row.src);
}

class MalformedTest : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, ReportsAndCarriesOn) {
  const Malformed& m = GetParam();
  const std::string_view src = m.src;
  const Scanned s = scanAll(src);
  ASSERT_FALSE(s.errors.empty()) << src;
  EXPECT_EQ(s.errors.front().pos, m.errorAt) << src << ": " << s.errors.front().message();
  EXPECT_EQ(s.tokens.front().kind, m.kind) << src << ": got " << tokenName(s.tokens.front().kind);
  EXPECT_EQ(textOf(src, s.tokens.front()), m.text) << src;
  EXPECT_EQ(s.tokens.back().kind, Tok::Eof) << src;
}

const Malformed kMalformed[] = {
    // Numbers.
    {"0x", 0, Tok::Int, "0x"},
    {"0b", 0, Tok::Int, "0b"},
    {"0o ", 0, Tok::Int, "0o"},
    {"0x.p1", 0, Tok::Float, "0x.p1"},
    {"0b102", 4, Tok::Int, "0b102"},
    {"0o78", 3, Tok::Int, "0o78"},
    {"0789", 2, Tok::Int, "0789"},
    {"1__0", 1, Tok::Int, "1__0"},
    {"1_", 1, Tok::Int, "1_"},
    {"0x1_", 3, Tok::Int, "0x1_"},
    {"1_.5", 1, Tok::Float, "1_.5"},
    {"1._5", 2, Tok::Float, "1._5"},
    {"1e_5", 2, Tok::Float, "1e_5"},
    {"1e", 2, Tok::Float, "1e"},
    {"1e+", 3, Tok::Float, "1e+"},
    {"0x1.8", 5, Tok::Float, "0x1.8"},
    {"0x1p", 4, Tok::Float, "0x1p"},
    {"1p3", 1, Tok::Float, "1p3"},
    {"0b1.0", 3, Tok::Float, "0b1.0"},
    {"0o1e3", 3, Tok::Float, "0o1e3"},
    // Runes.
    {"'ab'", 0, Tok::Char, "'ab'"},
    {"''", 0, Tok::Char, "''"},
    {"'a", 0, Tok::Char, "'a"},
    {"'a\nb", 0, Tok::Char, "'a"},
    {"'\\", 1, Tok::Char, "'\\"},
    {R"('\q')", 1, Tok::Char, R"('\q')"},
    {R"('\"')", 1, Tok::Char, R"('\"')"},
    {R"('\400')", 1, Tok::Char, R"('\400')"},
    {R"('\08')", 3, Tok::Char, R"('\08')"},
    {R"('\x4')", 4, Tok::Char, R"('\x4')"},
    {R"('\xg0')", 3, Tok::Char, R"('\xg0')"},
    {R"('\uD800')", 1, Tok::Char, R"('\uD800')"},
    {R"('\U00110000')", 1, Tok::Char, R"('\U00110000')"},
    {R"('\u12')", 5, Tok::Char, R"('\u12')"},
    // Strings and comments.
    {R"("\'")", 1, Tok::String, R"("\'")"},
    {R"("\z")", 1, Tok::String, R"("\z")"},
    {"\"abc", 0, Tok::String, "\"abc"},
    {"\"abc\ndef\"", 0, Tok::String, "\"abc"},
    {"\"abc\\", 4, Tok::String, "\"abc\\"},
    {"`abc", 0, Tok::String, "`abc"},
    {"x /* abc", 2, Tok::Ident, "x"},
    {"/* abc *", 0, Tok::Eof, ""},
    {"/*/", 0, Tok::Eof, ""},
    // Stray characters, NUL, invalid UTF-8, byte-order marks past the start.
    {"@", 0, Tok::Illegal, "@"},
    {"$x", 0, Tok::Illegal, "$"},
    {"#", 0, Tok::Illegal, "#"},
    {"?", 0, Tok::Illegal, "?"},
    {"\\", 0, Tok::Illegal, "\\"},
    {"€", 0, Tok::Illegal, "€"},                // U+20AC, a symbol
    {"\xC2\xA0", 0, Tok::Illegal, "\xC2\xA0"},  // U+00A0 no-break space
    {"٣", 0, Tok::Illegal, "٣"},                // a digit cannot start an identifier
    {"\xFF", 0, Tok::Illegal, "\xFF"},
    {"\xC0\x80", 0, Tok::Illegal, "\xC0"},          // overlong NUL
    {"\xE0\x80\xAF", 0, Tok::Illegal, "\xE0"},      // overlong '/'
    {"\xED\xA0\x80", 0, Tok::Illegal, "\xED"},      // surrogate U+D800
    {"\xF4\x90\x80\x80", 0, Tok::Illegal, "\xF4"},  // above U+10FFFF
    {"\xE6\x97", 0, Tok::Illegal, "\xE6"},          // truncated at the end of the text
    {"\x80x", 0, Tok::Illegal, "\x80"},             // lone continuation byte
    {"x\xEF\xBB\xBF", 1, Tok::Ident, "x"},
};
INSTANTIATE_TEST_SUITE_P(Malformed, MalformedTest, testing::ValuesIn(kMalformed));

// Texts with errors that are not the first token, or that hold NUL bytes.
struct Stream {
  std::string src;
  std::string expected;     // render() of the tokens
  std::vector<Pos> errors;  // positions of all errors
};

void PrintTo(const Stream& row, std::ostream* os) {
  *os << testing::PrintToString(row.src);
}

class StreamTest : public testing::TestWithParam<Stream> {};

TEST_P(StreamTest, TokensAndErrors) {
  const Stream& row = GetParam();
  const Scanned s = scanAll(row.src);
  EXPECT_EQ(render(row.src, s), row.expected);
  std::vector<Pos> errorPositions;
  for (const SyntaxError& e : s.errors) errorPositions.push_back(e.pos);
  EXPECT_EQ(errorPositions, row.errors);
}

using namespace std::string_literals;

const Stream kStreams[] = {
    // Byte-order mark: skipped at the start only.
    {"\xEF\xBB\xBFpackage p", "package p ;auto@12 EOF", {}},
    {"\xEF\xBB\xBF", "EOF", {}},
    {"x\xEF\xBB\xBFy", "x \xEF\xBB\xBF y ;auto@5 EOF", {1}},
    {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBF x ;auto@7 EOF", {3}},
    // ... and inside comments and literals too, which carry on.
    {"x // \xEF\xBB\xBF\ny", "x ;auto@8 y ;auto@10 EOF", {5}},
    {"/*\xEF\xBB\xBF*/x", "x ;auto@8 EOF", {2}},
    {"\"a\xEF\xBB\xBF\"", "\"a\xEF\xBB\xBF\" ;auto@6 EOF", {2}},
    {"`\xEF\xBB\xBF`", "`\xEF\xBB\xBF` ;auto@5 EOF", {1}},
    // NUL: an illegal token outside literals, an error inside them; the semicolon decision
    // passes over the illegal token.
    {"x\0y"s, "x "s + '\0' + " y ;auto@3 EOF", {1}},
    {"x\0\n"s, "x "s + '\0' + " ;auto@2 EOF", {1}},
    {"\"a\0b\" x"s, "\"a"s + '\0' + "b\" x ;auto@7 EOF", {2}},
    {"'\0'"s, "'"s + '\0' + "' ;auto@3 EOF", {1}},
    {"`\0`"s, "`"s + '\0' + "` ;auto@3 EOF", {1}},
    {"/*\0*/ x"s, "x ;auto@7 EOF", {2}},
    {"x //\0\ny"s, "x ;auto@5 y ;auto@7 EOF", {4}},
    // Invalid UTF-8 inside literals and comments: reported, the literal goes on.
    {"\"\xFF\" x", "\"\xFF\" x ;auto@5 EOF", {1}},
    {"\"\xC0\x80\"", "\"\xC0\x80\" ;auto@4 EOF", {1, 2}},
    {"'\xFF'", "'\xFF' ;auto@3 EOF", {1}},
    {"`\xED\xA0\x80`", "`\xED\xA0\x80` ;auto@5 EOF", {1, 2, 3}},
    {"// \xFF\nx", "x ;auto@6 EOF", {3}},
    {"/* \xF8 */x", "x ;auto@8 EOF", {3}},
    // Each invalid byte is one error and one token.
    {"\xE0\x80\xAF", "\xE0 \x80 \xAF EOF", {0, 1, 2}},
    {"x\xFFy", "x \xFF y ;auto@3 EOF", {1}},
    // An identifier ends where a non-letter begins.
    {"müx.Lock()", "müx . Lock ( ) ;auto@11 EOF", {}},
    {"a€b", "a € b ;auto@5 EOF", {1}},
    {"a٣b", "a٣b ;auto@4 EOF", {}},
    // Long identifiers (the scanner reads them sixteen bytes at a time) end at the first byte
    // that is no letter or digit, ASCII neighbours of the letter ranges included.
    {"abcdefghijklmnopqrstuvwxyz[x]{y}@",
     "abcdefghijklmnopqrstuvwxyz [ x ] { y } @ ;auto@33 EOF",
     {32}},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789/x",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789 / x ;auto@39 EOF",
     {}},
    {"abcdefghijklmnopqrstuvwxüyz+1", "abcdefghijklmnopqrstuvwxüyz + 1 ;auto@30 EOF", {}},
    {"abcdefghijklmnop`q`", "abcdefghijklmnop `q` ;auto@19 EOF", {}},
    {"abcdefghijklmno:=\\x", "abcdefghijklmno := \\ x ;auto@19 EOF", {17}},
    {"abcdefghijklmnopqrstuvwxyz\\x7F", "abcdefghijklmnopqrstuvwxyz \\ x7F ;auto@30 EOF", {26}},
    // Operators take the longest match.
    {"a&^=b&^c&&d", "a &^= b &^ c && d ;auto@11 EOF", {}},
    {"x<-ch<<=1", "x <- ch <<= 1 ;auto@9 EOF", {}},
    {"a...b..c", "a ... b . . c ;auto@8 EOF", {}},
    {"x.5", "x .5 ;auto@3 EOF", {}},
    {"1..2", "1. .2 ;auto@4 EOF", {}},
    {"a---b", "a -- - b ;auto@5 EOF", {}},
    {"0x1e+2", "0x1e + 2 ;auto@6 EOF", {}},
    {"123abc", "123 abc ;auto@6 EOF", {}},
    {"1.5.3", "1.5 .3 ;auto@5 EOF", {}},
};
INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, testing::ValuesIn(kStreams));

// --- Wide steps -----------------------------------------------------------------------------

// Identifiers, indentation, comments and string bodies are crossed many bytes at a time. Each
// row puts a run of `filler` bytes (0 to 40 of them, so across every 16-byte boundary) between
// `head` and `tail`; the tail holds what a wide step must stop at, or ends the text. In
// `expected`, "{F}" stands for the run; positions in the head are absolute ("@2"), positions in
// the tail count from its start ("@+2").
struct WideStep {
  std::string head;
  char filler;
  std::string tail;
  std::string expected;  // the tokens, then " | errors" and the error positions if any
};

void PrintTo(const WideStep& row, std::ostream* os) {
  *os << testing::PrintToString(row.head + row.filler + row.tail);
}

class WideStepTest : public testing::TestWithParam<WideStep> {};

TEST_P(WideStepTest, StopsAtTheSameByteWhereverItFalls) {
  const WideStep& row = GetParam();
  for (size_t run = 0; run <= 40; ++run) {
    const std::string fill(run, row.filler);
    const std::string src = row.head + fill + row.tail;
    const size_t tailStart = row.head.size() + run;
    auto position = [&](Pos pos) {
      if (pos < row.head.size()) return "@" + std::to_string(pos);
      EXPECT_GE(pos, tailStart) << "a position inside the filler run";
      return "@+" + std::to_string(pos - tailStart);
    };
    const Scanned s = scanAll(src);
    std::string got;
    for (const Token& t : s.tokens) {
      if (!got.empty()) got += ' ';
      if (t.kind == Tok::Semicolon && t.autoSemicolon) {
        got += ";auto" + position(t.start);
      } else if (t.kind == Tok::Eof) {
        got += "EOF";
      } else {
        got += std::string(textOf(src, t));
      }
    }
    if (!s.errors.empty()) got += " | errors";
    for (const SyntaxError& e : s.errors) {
      // Appended piece by piece: " " + position(...) makes g++ 12 at -O3 warn (-Wrestrict)
      // about a copy inside std::string that cannot overlap.
      got += ' ';
      got += position(e.pos);
    }
    std::string expected = row.expected;
    if (const size_t f = expected.find("{F}"); f != std::string::npos) {
      expected.replace(f, 3, fill);
    }
    EXPECT_EQ(got, expected) << "with " << run << " filler bytes";
  }
}

// The sixteen-byte identifier step agrees with the byte classes on every byte value, wherever
// it falls in the step.
TEST(WideStepTest, IdentifierStepStopsExactlyAtNonIdentifierBytes) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const bool identifierByte = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || byte == '_';
    for (uint32_t at = 0; at < 20; ++at) {
      std::string text(40, 'x');
      text[at] = static_cast<char>(byte);
      const uint32_t end =
          scan::asciiIdentifierEnd(text.data(), 0, static_cast<uint32_t>(text.size()));
      EXPECT_EQ(end, identifierByte ? text.size() : at) << "byte " << b << " at " << at;
    }
  }
}

const WideStep kWideSteps[] = {
    // Identifiers: ended by a multi-byte letter, an invalid byte, a non-letter, the text end.
    {"x", 'a', "é+b", "x{F}é + b ;auto@+4 EOF"},
    {"x", 'a', "\xFF", "x{F} \xFF ;auto@+1 EOF | errors @+0"},
    {"x", 'a', "€", "x{F} € ;auto@+3 EOF | errors @+0"},
    {"x", 'a', "", "x{F} ;auto@+0 EOF"},
    {"x", 'Z', "_9.y", "x{F}_9 . y ;auto@+4 EOF"},
    // Indentation: tabs up to a token, a blank, an invalid byte, the text end.
    {"x\n", '\t', "y", "x ;auto@1 y ;auto@+1 EOF"},
    {"x\n", '\t', " \r}", "x ;auto@1 } ;auto@+3 EOF"},
    {"x\n", '\t', "\xFF", "x ;auto@1 \xFF EOF | errors @+0"},
    {"x\n", '\t', "", "x ;auto@1 EOF"},
    // Line comments: a multi-byte character, NUL, an invalid byte, a byte-order mark, the end.
    {"x //", ' ', "é\0\xFF\ny"s, "x ;auto@+4 y ;auto@+6 EOF | errors @+2 @+3"},
    {"x //", ' ', "\xEF\xBB\xBF\ny", "x ;auto@+3 y ;auto@+5 EOF | errors @+0"},
    {"x //", ' ', "", "x ;auto@+0 EOF"},
    {"\xEF\xBB\xBF//", ' ', "\xEF\xBB\xBF", "EOF | errors @+0"},
    // General comments: the closing "*/" (or a lone '*'), a line end, an unclosed end.
    {"x /*", ' ', "*/y", "x y ;auto@+3 EOF"},
    {"x /*", '*', "*/y", "x y ;auto@+3 EOF"},
    {"x /*", ' ', "* /\n*/y", "x ;auto@2 y ;auto@+7 EOF"},
    {"x /*", ' ', "\0\xC0*/\n"s, "x ;auto@+4 EOF | errors @+0 @+1"},
    {"x /*", ' ', "*", "x ;auto@+1 EOF | errors @2"},
    {"x /*", ' ', "", "x ;auto@+0 EOF | errors @2"},
    // Interpreted strings: the closing quote, escapes, a line end, bad bytes, the text end.
    {"x = \"", 'a', "\"", "x = \"{F}\" ;auto@+1 EOF"},
    {"x = \"", 'a', "\\\"\\\\\"", "x = \"{F}\\\"\\\\\" ;auto@+5 EOF"},
    {"x = \"", 'a', "\\q\"", "x = \"{F}\\q\" ;auto@+3 EOF | errors @+0"},
    {"x = \"", 'a', "é\0\xFF\xEF\xBB\xBF\""s,
     "x = \"{F}é\0\xFF\xEF\xBB\xBF\" ;auto@+8 EOF | errors @+2 @+3 @+4"s},
    {"x = \"", 'a', "\ny", "x = \"{F} ;auto@+0 y ;auto@+2 EOF | errors @4"},
    {"x = \"", 'a', "", "x = \"{F} ;auto@+0 EOF | errors @4"},
    // Raw strings: line ends and bad bytes inside, the closing quote, the text end.
    {"x = `", 'a', "\n\xEF\xBB\xBF`", "x = `{F}\n\xEF\xBB\xBF` ;auto@+5 EOF | errors @+1"},
    {"x = `", 'a', "", "x = `{F} ;auto@+0 EOF | errors @4"},
};
INSTANTIATE_TEST_SUITE_P(WideSteps, WideStepTest, testing::ValuesIn(kWideSteps));

// --- Automatic semicolons --------------------------------------------------------------------

struct Semicolons {
  const char* src;
  const char* expected;
};

void PrintTo(const Semicolons& row, std::ostream* os) {
  *os << testing::PrintToString(row.src);
}

class SemicolonTest : public testing::TestWithParam<Semicolons> {};

TEST_P(SemicolonTest, InsertedWhereTheLanguageSays) {
  const std::string_view src = GetParam().src;
  const Scanned s = scanAll(src);
  EXPECT_EQ(render(src, s), GetParam().expected);
  EXPECT_TRUE(s.errors.empty()) << src;
}

const Semicolons kSemicolons[] = {
    // After each kind of token that ends a statement, a line end gives a semicolon at the '\n'.
    {"x\n", "x ;auto@1 EOF"},
    {"1\n", "1 ;auto@1 EOF"},
    {"1.5\n", "1.5 ;auto@3 EOF"},
    {"2i\n", "2i ;auto@2 EOF"},
    {"'a'\n", "'a' ;auto@3 EOF"},
    {"\"s\"\n", "\"s\" ;auto@3 EOF"},
    {"`r`\n", "`r` ;auto@3 EOF"},
    {"break\n", "break ;auto@5 EOF"},
    {"continue\n", "continue ;auto@8 EOF"},
    {"fallthrough\n", "fallthrough ;auto@11 EOF"},
    {"return\n", "return ;auto@6 EOF"},
    {"x++\n", "x ++ ;auto@3 EOF"},
    {"x--\n", "x -- ;auto@3 EOF"},
    {"f()\n", "f ( ) ;auto@3 EOF"},
    {"a[i]\n", "a [ i ] ;auto@4 EOF"},
    {"{}\n", "{ } ;auto@2 EOF"},
    {"x  \t\r\n", "x ;auto@5 EOF"},
    // Only one semicolon per run of line ends.
    {"x\n\n\ny", "x ;auto@1 y ;auto@5 EOF"},
    // Not after other tokens.
    {"x +\ny", "x + y ;auto@5 EOF"},
    {"f(\n)", "f ( ) ;auto@4 EOF"},
    {"{\n", "{ EOF"},
    {"a,\n", "a , EOF"},
    {"x;\n", "x ; EOF"},
    {"func\n", "func EOF"},
    {"if\n", "if EOF"},
    {"go\n", "go EOF"},
    {"x =\n", "x = EOF"},
    {"x.\n", "x . EOF"},
    {"struct\n", "struct EOF"},
    // At the end of the text.
    {"x", "x ;auto@1 EOF"},
    {"return", "return ;auto@6 EOF"},
    {"}", "} ;auto@1 EOF"},
    {"x+", "x + EOF"},
    {"", "EOF"},
    // Comments: a general comment spanning a line end acts as one, at the comment's start.
    {"x /* a\n b */ y", "x ;auto@2 y ;auto@14 EOF"},
    {"x/*\n*/\ny", "x ;auto@1 y ;auto@8 EOF"},
    {"x /* a */\ny", "x ;auto@9 y ;auto@11 EOF"},
    {"x /* a */ y", "x y ;auto@11 EOF"},
    {"+ /*\n*/ y", "+ y ;auto@9 EOF"},
    {"x // c", "x ;auto@6 EOF"},
    {"x // c\ny", "x ;auto@6 y ;auto@8 EOF"},
    {"x // c\r\ny", "x ;auto@7 y ;auto@9 EOF"},
    {"x /* c */", "x ;auto@9 EOF"},
};
INSTANTIATE_TEST_SUITE_P(Semicolons, SemicolonTest, testing::ValuesIn(kSemicolons));

TEST(SemicolonTest, UnterminatedCommentSpanningALineEnd) {
  const std::string_view src = "x /*\n";
  const Scanned s = scanAll(src);
  EXPECT_EQ(render(src, s), "x ;auto@2 EOF");
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0].pos, 2u);
}

TEST(ScannerTest, EofRepeatsAtTheEnd) {
  const std::string_view src = "x";
  LineTable lines(src);
  ErrorList errors;
  Scanner scanner(src, lines, errors);
  EXPECT_EQ(scanner.next().kind, Tok::Ident);
  const Token semicolon = scanner.next();
  EXPECT_TRUE(semicolon.autoSemicolon);
  for (int i = 0; i < 3; ++i) {
    const Token t = scanner.next();
    EXPECT_EQ(t.kind, Tok::Eof);
    EXPECT_EQ(t.start, 1u);
    EXPECT_EQ(t.end, 1u);
    EXPECT_FALSE(t.autoSemicolon);
  }
}

// --- Progress on arbitrary input -------------------------------------------------------------

// Token starts strictly increase (only Eof may share the position of an automatic semicolon at
// the end), every token lies inside the text, and the stream ends with Eof.
::testing::AssertionResult wellFormedStream(std::string_view src, const Scanned& s) {
  Pos previousEnd = 0;
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& t = s.tokens[i];
    if (t.start > t.end || t.end > src.size()) {
      return ::testing::AssertionFailure() << "token " << i << " out of the text";
    }
    const bool last = i + 1 == s.tokens.size();
    if (last != (t.kind == Tok::Eof)) {
      return ::testing::AssertionFailure() << "Eof missing or early at token " << i;
    }
    if (i > 0) {
      const Token& prev = s.tokens[i - 1];
      const bool sameAllowed = last && prev.autoSemicolon && prev.start == src.size();
      if (!(t.start > prev.start || sameAllowed) || t.start < previousEnd) {
        return ::testing::AssertionFailure() << "token " << i << " does not advance";
      }
    }
    previousEnd = t.end;
  }
  return ::testing::AssertionSuccess();
}

// Calls `check` on every text of up to three bytes over an alphabet of bytes that start or end
// tokens, until it fails; returns how many texts passed.
template <class Check>
size_t forEachShortText(Check check) {
  const std::string alphabet =
      "0x.e_p+'\"`\\/*\n\r\xEF\xBB\xBF\xC3\xBC\xFF@i" + std::string(1, '\0');
  size_t texts = 0;
  for (char a : alphabet) {
    for (char b : alphabet) {
      for (char c : alphabet) {
        for (int len = 1; len <= 3; ++len) {
          const std::string src = std::string{a, b, c}.substr(0, len);
          const ::testing::AssertionResult result = check(src);
          if (!result) {
            ADD_FAILURE() << testing::PrintToString(src) << ": " << result.message();
            return texts;
          }
          ++texts;
        }
      }
    }
  }
  return texts;
}

TEST(ScannerProgressTest, AllShortTextsOverTrickyBytes) {
  EXPECT_GT(
      forEachShortText([](std::string_view src) { return wellFormedStream(src, scanAll(src)); }),
      10000u);
}

// --- Look-ahead ------------------------------------------------------------------------------

bool sameToken(const Token& a, const Token& b) {
  return a.kind == b.kind && a.autoSemicolon == b.autoSemicolon && a.start == b.start &&
         a.end == b.end;
}

// A scanner looking ahead from any token of the scan (an illegal character aside) returns the
// tokens the scan returned after it, and Eof on, whatever errors and line directives it meets.
::testing::AssertionResult lookAheadsAgree(std::string_view src) {
  const Scanned s = scanAll(src);
  for (size_t from = 0; from < s.tokens.size(); ++from) {
    if (s.tokens[from].kind == Tok::Illegal) continue;
    Scanner ahead = Scanner::lookAheadFrom(src, s.tokens[from]);
    for (size_t i = from + 1; i <= s.tokens.size(); ++i) {
      const Token& expected = s.tokens[std::min(i, s.tokens.size() - 1)];
      const Token got = ahead.next();
      if (!sameToken(got, expected)) {
        return ::testing::AssertionFailure()
               << "looking ahead from token " << from << ": token " << i << " is "
               << tokenName(got.kind) << "@" << got.start << ", not " << tokenName(expected.kind)
               << "@" << expected.start;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(LookAheadTest, GoesOnAsTheScanWould) {
  std::vector<std::string> texts = {
      "//line a.go:5\nx\n/*line b.go:1:1*/y",
      "x //line :0\ny /*line :x*/ z",
      "func (r *T) Name[P any](p P) {\n\treturn\n}\n",
      "x /*\n*/ y /* */\nz /*\n",
      "x\n\n\t// comment\n)\n",
  };
  for (const Stream& row : kStreams) texts.push_back(row.src);
  for (const Semicolons& row : kSemicolons) texts.emplace_back(row.src);
  for (const std::string& text : texts) {
    EXPECT_TRUE(lookAheadsAgree(text)) << testing::PrintToString(text);
  }
}

TEST(LookAheadTest, GoesOnAsTheScanWouldOverAllShortTexts) {
  EXPECT_GT(forEachShortText(lookAheadsAgree), 10000u);
}

// --- The Go standard library -----------------------------------------------------------------

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ScannerCorpusTest, StandardLibraryScansWithoutErrors) {
  const std::filesystem::path root = VARNEL_GO_CORPUS;
  if (!std::filesystem::is_directory(root)) {
    FAIL() << notInstalled("Go sources", VARNEL_GO_CORPUS, kGoSourcesPackage);
  }
  size_t files = 0;
  size_t testdataFiles = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".go") continue;
    const std::string path = entry.path().string();
    const std::filesystem::path relative = entry.path().lexically_relative(root);
    // Component by component, so that either path separator works.
    const bool testdata = std::find(relative.begin(), relative.end(), "testdata") != relative.end();
    const std::string src = readFile(entry.path());
    const Scanned s = scanAll(src);
    ASSERT_TRUE(wellFormedStream(src, s)) << path;
    if (testdata) {
      ++testdataFiles;  // may hold deliberate errors: only the stream's shape is checked
      continue;
    }
    ++files;
    ASSERT_TRUE(s.errors.empty()) << path << ":" << s.errors.front().pos << ": "
                                  << s.errors.front().message();
  }
  EXPECT_GT(files, 1000u);
  EXPECT_GT(testdataFiles, 100u);
}

// Errors are kept as codes; their messages are the Go toolchain's texts for the same faults.
TEST(ScannerTest, ErrorCodesReadAsTheToolchainsMessages) {
  struct Row {
    std::string_view src;
    ErrorCode code;
    std::string_view message;
  };
  const Row rows[] = {
      {"/* open", ErrorCode::UnterminatedComment, "comment not terminated"},
      {"\"open", ErrorCode::UnterminatedString, "string literal not terminated"},
      {"0x", ErrorCode::HexadecimalNoDigits, "hexadecimal literal has no digits"},
      {"'ab'", ErrorCode::RuneOfSeveralCharacters, "more than one character in rune literal"},
      {"//line f.go:x\n", ErrorCode::InvalidLineNumber, "invalid line number"},
  };
  for (const Row& row : rows) {
    const Scanned s = scanAll(row.src);
    ASSERT_EQ(s.errors.size(), 1u) << row.src;
    EXPECT_EQ(s.errors[0].code, row.code) << row.src;
    EXPECT_EQ(s.errors[0].message(), row.message) << row.src;
  }
}

}  // namespace
}  // namespace varnel::syntax
