// File names as URIs, for the SARIF log: a folder as an absolute file URI, a file below it as a
// relative reference.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnel::scopes {

// `relative` (UTF-8 names separated by '/') as a relative URI reference: every byte other than
// letters, digits, "-._~" and '/' percent-encoded, so that no name can be read as a scheme,
// a query or a fragment.
std::string relativeUriReference(std::string_view relative);

// The file URI of an absolute folder given with '/' separators ("/usr/src", "C:/src",
// "//server/share/src"), ending in '/' so that references resolve inside it.
std::string folderFileUri(std::string_view absoluteFolder);

// folderFileUri of `folder` (relative to the current folder, or absolute) made absolute, with
// links resolved as far as it exists; its names as UTF-8.
std::string folderFileUri(const std::filesystem::path& folder);

}  // namespace varnel::scopes
