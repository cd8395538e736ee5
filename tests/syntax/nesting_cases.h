// Nested constructs at the limits of go/parser (Go 1.19, object resolution on): nested to
// `lastAccepted` levels a text parses; one level more and go/parser gives the empty file, and
// so must ours. The depths were measured with tools/go-oracle (a binary search on the depth);
// parser_tests checks our side, differential_test both sides against go/parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnel::syntax::testing_cases {

// Whether differential_test checks the row against go/parser. go/parser takes time quadratic
// in the depth of parentheses (tens of seconds at the limit), and has no limit of its own on
// elided composite literals.
enum class Differential : uint8_t { Compare, TooSlowForGoParser, NoGoParserLimit };

struct NestedConstruct {
  std::string_view name;
  std::string_view before, open, middle, close, after;  // open and close repeat
  size_t lastAccepted;
  Differential differential = Differential::Compare;
};

inline std::string nestedText(const NestedConstruct& c, size_t depth) {
  std::string text(c.before);
  for (size_t i = 0; i < depth; ++i) text += c.open;
  text += c.middle;
  for (size_t i = 0; i < depth; ++i) text += c.close;
  text += c.after;
  return text;
}

inline constexpr std::string_view kVar = "package p\nvar x = ";
inline constexpr std::string_view kVarType = "package p\nvar x ";
inline constexpr std::string_view kInBody = "package p\nfunc f() {\n_ = ";
inline constexpr std::string_view kBody = "package p\nfunc f() {\n";
inline constexpr std::string_view kBodyEnd = "\n}\n";

inline constexpr NestedConstruct kNestedConstructs[] = {
    // Syntactic nesting, limit 100,000.
    {"parentheses", kVar, "(", "1", ")", "\n", 99'998, Differential::TooSlowForGoParser},
    {"parentheses in a body", kInBody, "(", "1", ")", kBodyEnd, 99'997,
     Differential::TooSlowForGoParser},
    {"unary minus", kVar, "- ", "1", "", "\n", 99'998},
    {"unary minus in a body", kInBody, "- ", "1", "", kBodyEnd, 99'997},
    {"not", kVar, "!", "b", "", "\n", 99'998},
    {"dereference", kVar, "*", "p", "", "\n", 99'998},
    {"receive", kVar, "<-", "c", "", "\n", 99'998},
    {"index", kVar, "a[", "0", "]", "\n", 49'999},
    {"call", kVar, "f(", "", ")", "\n", 49'999},
    {"call in a body", kInBody, "f(", "", ")", kBodyEnd, 49'999},
    {"composite literal", kVar, "T{", "", "}", "\n", 49'999},
    {"composite literal in a body", kInBody, "T{", "", "}", kBodyEnd, 49'999},
    {"pointer type", kVarType, "*", "int", "", "\n", 99'999},
    {"slice type", kVarType, "[]", "int", "", "\n", 99'999},
    {"array type", kVarType, "[1]", "int", "", "\n", 99'998},
    {"map type", kVarType, "map[int]", "int", "", "\n", 99'999},
    {"channel type", kVarType, "chan ", "int", "", "\n", 99'999},
    {"parenthesised type", kVarType, "(", "int", ")", "\n", 99'999},
    {"slice literal type", kVar, "[]", "int{}", "", "\n", 99'998},
    // Chains parsed in a loop: each link is a level until the chain ends.
    {"selector chain", "package p\nvar x = a", ".b", "", "", "\n", 99'998},
    {"selector chain in a body", "package p\nfunc f() {\n_ = a", ".b", "", "", kBodyEnd, 99'997},
    {"call chain", "package p\nvar x = f", "()", "", "", "\n", 99'998},
    {"call chain in a body", "package p\nfunc f() {\n_ = f", "()", "", "", kBodyEnd, 99'997},
    {"index chain", "package p\nvar x = x", "[0]", "", "", "\n", 99'997},
    {"slice chain", "package p\nvar x = x", "[:]", "", "", "\n", 99'998},
    {"type assertion chain", "package p\nvar x = x", ".(T)", "", "", "\n", 99'998},
    {"mixed suffix chain", "package p\nvar x = a", ".b()[0]", "", "", "\n", 33'332},
    {"binary chain", "package p\nvar x = a", "+a", "", "", "\n", 99'998},
    {"binary chain in a body", "package p\nfunc f() {\n_ = a", "+a", "", "", kBodyEnd, 99'997},
    {"binary chain of two precedences", "package p\nvar x = a", "*a+a", "", "", "\n", 99'997},
    // go/parser counts no level here (it overflows its stack near 220,000); ours counts one.
    {"elided composite literal", "package p\nvar x = T{", "{", "", "}", "}\n", 99'998,
     Differential::NoGoParserLimit},
    // Scopes, limit 1,000 (the file's own scope is the first).
    {"blocks", "package p\nfunc f() ", "{", "", "}", "\n", 999},
    {"blocks in a body", kBody, "{", "", "}", kBodyEnd, 998},
    {"function literals", kBody, "_ = func() { ", "", "}\n", kBodyEnd, 998},
    {"function literals outside a body", kVar, "func() { _ = ", "1", " }", "\n", 999},
    {"if", kBody, "if a { ", "", "}\n", kBodyEnd, 499},
    {"else", kBody, "if a {} else { ", "", "}\n", kBodyEnd, 499},
    {"for", kBody, "for { ", "", "}\n", kBodyEnd, 499},
    {"for range", kBody, "for range a { ", "", "}\n", kBodyEnd, 499},
    {"switch", kBody, "switch { case true: ", "", "}\n", kBodyEnd, 499},
    {"switch default", kBody, "switch { default: ", "", "}\n", kBodyEnd, 499},
    {"type switch", kBody, "switch x.(type) { case int: ", "", "}\n", kBodyEnd, 499},
    {"select", kBody, "select { case <-c: ", "", "}\n", kBodyEnd, 998},
    {"select default", kBody, "select { default: ", "", "}\n", kBodyEnd, 998},
    {"else if chain", "package p\nfunc f() {\nif a {} ", "else if a {} ", "", "", kBodyEnd, 996},
    {"struct type", kVarType, "struct { f ", "int", " }", "\n", 999},
    {"function type parameters", kVarType, "func(", "", ")", "\n", 999},
    {"function type results", kVarType, "func() ", "int", "", "\n", 999},
    {"interface type", kVarType, "interface { ", "", "}", "\n", 999},
    {"interface method", "package p\ntype T ", "interface { M(x ", "int", ") }", "\n", 499},
};

}  // namespace varnel::syntax::testing_cases
