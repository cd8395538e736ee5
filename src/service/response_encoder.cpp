#include "service/response_encoder.h"

#include "scope_json/scope_json.h"

namespace varnel::service {

using scope_json::appendJsonString;
using scope_json::appendScopeArray;

void appendResponseLine(std::string& out, const Response& response) {
  out.append("{\"id\":");
  appendJsonString(out, response.ID);
  out.append(",\"file\":");
  appendJsonString(out, response.File);
  out.append(",\"scopes\":");
  if (!response.Scopes) {
    out.append("null");
  } else {
    appendScopeArray(out, *response.Scopes);
  }
  if (!response.Error.empty()) {
    out.append(",\"error\":");
    appendJsonString(out, response.Error);
  }
  out.append("}\n");
}

std::string_view ResponseWriter::write(const Response& response) {
  if (!failure_.empty()) return failure_;
  line_.clear();
  appendResponseLine(line_, response);
  failure_ = sink_(line_);
  return failure_;
}

}  // namespace varnel::service
