#include "lsp/params.h"

#include <string>

namespace varnel::lsp {
namespace {

std::string_view typeName(Json::value_t type) {
  switch (type) {
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    default:
      return "a number";
  }
}

[[noreturn]] void invalid(std::string message) {
  throw RequestError{ErrorCode::InvalidParams, std::move(message)};
}

bool isUriByte(unsigned char b) {
  return b > 0x20 && b != 0x7F;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isWellFormedUri(std::string_view uri) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (uri.empty() || !letter(uri[0])) return false;
  size_t at = 1;
  while (at < uri.size() && (letter(uri[at]) || (uri[at] >= '0' && uri[at] <= '9') ||
                             uri[at] == '+' || uri[at] == '-' || uri[at] == '.')) {
    ++at;
  }
  if (at == uri.size() || uri[at] != ':') return false;
  for (++at; at < uri.size(); ++at) {
    if (!isUriByte(static_cast<unsigned char>(uri[at]))) return false;
    if (uri[at] == '%' &&
        (at + 2 >= uri.size() || !isHexDigit(uri[at + 1]) || !isHexDigit(uri[at + 2]))) {
      return false;
    }
  }
  return true;
}

uint64_t unsignedMember(const Json& object, std::string_view where, std::string_view key) {
  const Json& value = *member(object, where, key, Json::value_t::number_integer);
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  invalid(std::string(where) + "." + std::string(key) + " must not be negative");
}

}  // namespace

const Json* member(const Json& object, std::string_view where, std::string_view key,
                   Json::value_t type, Presence presence) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    if (presence == Presence::Optional) return nullptr;
    invalid(std::string(where) + "." + std::string(key) + " is missing");
  }
  const bool integerWanted = type == Json::value_t::number_integer;
  if (integerWanted ? !found->is_number_integer() : found->type() != type) {
    invalid(std::string(where) + "." + std::string(key) + " must be " +
            std::string(typeName(type)));
  }
  return &*found;
}

std::string_view stringMember(const Json& object, std::string_view where, std::string_view key) {
  return member(object, where, key, Json::value_t::string)->get_ref<const std::string&>();
}

int64_t integerMember(const Json& object, std::string_view where, std::string_view key) {
  const Json& value = *member(object, where, key, Json::value_t::number_integer);
  if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t{INT64_MAX}) {
    invalid(std::string(where) + "." + std::string(key) + " is out of range");
  }
  return value.get<int64_t>();
}

std::string_view documentUri(const Json& params) {
  const Json& document = *member(params, "params", "textDocument", Json::value_t::object);
  const std::string_view uri = stringMember(document, "params.textDocument", "uri");
  if (!isWellFormedUri(uri)) {
    invalid("params.textDocument.uri is not a URI: \"" + std::string(uri.substr(0, 200)) + "\"");
  }
  return uri;
}

Position positionMember(const Json& object, std::string_view where, std::string_view key) {
  const Json& position = *member(object, where, key, Json::value_t::object);
  const std::string path = std::string(where) + "." + std::string(key);
  return {unsignedMember(position, path, "line"), unsignedMember(position, path, "character")};
}

Range rangeMember(const Json& object, std::string_view where, std::string_view key) {
  const Json& range = *member(object, where, key, Json::value_t::object);
  const std::string path = std::string(where) + "." + std::string(key);
  return {positionMember(range, path, "start"), positionMember(range, path, "end")};
}

Json positionJson(Position position) {
  return {{"line", position.line}, {"character", position.character}};
}

Json rangeJson(const Range& range) {
  return {{"start", positionJson(range.start)}, {"end", positionJson(range.end)}};
}

}  // namespace varnel::lsp
