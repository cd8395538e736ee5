// The lines varnel-go-scopes prints for one file: its scopes as text or as JSON, or its first
// syntax error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "scopes/file_analysis.h"
#include "scopes/options.h"

namespace varnel::scopes {

enum class Colour { Off, On };

// Whether text goes out coloured: always, never, or (automatic) when standard output is a
// terminal, NO_COLOR is unset or empty and TERM is not "dumb". The environment values are
// absent when the variable is unset.
Colour chooseColour(ColourChoice choice, bool stdoutIsTerminal,
                    std::optional<std::string_view> noColor, std::optional<std::string_view> term);

// The number of lines a scope spans (END - START + 1).
int64_t spannedLines(const analyzer::LockScope& scope);

// Drops the scopes spanning fewer than `minLines` lines, keeping the others in order; none for
// 0.
void keepScopesSpanning(std::vector<analyzer::LockScope>& scopes, int64_t minLines);

// The scopes spanning more than `maxLines` lines: the findings of --max-lines.
std::vector<analyzer::LockScope> scopesLongerThan(std::span<const analyzer::LockScope> scopes,
                                                  int64_t maxLines);

// What is said of one scope, after its path and line: "m.mu Lock held through line 127
// (14 lines)", "mu RLock held on this line only", with ", released by a deferred call" after
// either when the release is deferred. The lock type is bold with colour.
void appendScopeMessage(std::string& out, const analyzer::LockScope& scope, Colour colour);

// The scopes down the file: by start line, scopes starting on the same line in the order given
// (processFile lists each function's scopes by lock).
std::vector<const analyzer::LockScope*> byStartLine(std::span<const analyzer::LockScope> scopes);

// A scope's line, `PATH:START: message`: the form of grep -n and compilers, which editors jump
// to; a file's lines are listed down the file (byStartLine). With colour, the path, the line
// and the lock type are coloured like grep's matches.
void appendTextLine(std::string& out, std::string_view path, const analyzer::LockScope& scope,
                    Colour colour);

// One line `{"file":PATH,"scopes":[...]}` per file: the scope array exactly as the daemon writes
// it for the same scopes, in the order given. Written in three steps, so that the line of a file
// with any number of scopes goes out in pieces: its start, each scope (`index` counting from 0),
// its end.
void appendJsonLineStart(std::string& out, std::string_view path);
void appendJsonLineScope(std::string& out, const analyzer::LockScope& scope, size_t index);
void appendJsonLineEnd(std::string& out);

// A leak's line, `PATH:LINE: message` at the acquisition's line, coloured like grep's matches
// with colour. A file's leaks are listed in the order of their acquisitions.
void appendLeakLine(std::string& out, std::string_view path, const FoundLeak& leak, Colour colour);

// A finding's line, `PATH:LINE: message (kind)`, coloured like grep's matches with colour.
void appendFindingLine(std::string& out, std::string_view path, const FoundFinding& finding,
                       Colour colour);

// `PATH:LINE:COL: message`, coloured like grep's matches with colour.
void appendSyntaxErrorLine(std::string& out, std::string_view path, const SyntaxErrorAt& error,
                           Colour colour);

}  // namespace varnel::scopes
