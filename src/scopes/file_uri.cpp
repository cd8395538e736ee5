#include "scopes/file_uri.h"

#include <system_error>

namespace varnel::scopes {
namespace {

enum class Colons { Encoded, Kept };

bool unreserved(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '.' || b == '_' || b == '~';
}

void appendPercentEncoded(std::string& out, std::string_view path, Colons colons) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (unreserved(b) || b == '/' || (b == ':' && colons == Colons::Kept)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
}

}  // namespace

std::string relativeUriReference(std::string_view relative) {
  std::string uri;
  // A colon in the first name would read as a scheme ("c:x.go"): encoded everywhere alike.
  appendPercentEncoded(uri, relative, Colons::Encoded);
  return uri;
}

std::string folderFileUri(std::string_view absoluteFolder) {
  // "//server/share" names its host; "/usr" and "C:/src" have an empty one.
  std::string uri = absoluteFolder.starts_with("//")  ? "file:"
                    : absoluteFolder.starts_with("/") ? "file://"
                                                      : "file:///";
  // The drive's colon stays: "file:///C:/src/" is how Windows paths are written as URIs.
  appendPercentEncoded(uri, absoluteFolder, Colons::Kept);
  if (!uri.ends_with('/')) uri.push_back('/');
  return uri;
}

std::string folderFileUri(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (const auto resolved = std::filesystem::weakly_canonical(absolute, ec); !ec) {
    absolute = resolved;
  }
  const std::u8string name = absolute.generic_u8string();
  return folderFileUri(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

}  // namespace varnel::scopes
