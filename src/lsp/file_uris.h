// file:// URIs and the paths they name: a document has a folder on disk only when its URI is a
// file URI, and the sibling files the server reads are named to the client by URIs it makes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel::lsp {

// The local path a file URI names ("file:///home/a%20b/x.go" -> "/home/a b/x.go"; an empty or
// "localhost" authority), or nothing for another scheme, a remote host, a relative path or a
// percent escape that decodes to a NUL byte.
std::optional<std::string> pathOfFileUri(std::string_view uri);

// The file URI of an absolute path, every byte but the unreserved ones and "/" percent-escaped
// (as editors write them: "/home/a b/x.go" -> "file:///home/a%20b/x.go").
std::string fileUriOf(std::string_view path);

}  // namespace varnel::lsp
