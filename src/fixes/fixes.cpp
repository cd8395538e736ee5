#include "fixes/fixes.h"

namespace varnel::fixes {

std::vector<Fix> fixesFor(const package::Finding&, std::span<const package::PackageFile>) {
  return {};
}

}  // namespace varnel::fixes
