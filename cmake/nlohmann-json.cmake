# varnel_nlohmann_json: nlohmann/json (Debian's nlohmann-json3-dev), the JSON library of
# varnel-go-lsp and of the tests that read JSON back. It is header-only, so the Windows cross
# build compiles the very same headers: only its own folder goes on the include path, copied
# into the build tree, so that a cross build sees no other host header. Without it only the
# daemon and varnel-go-scopes can be built (VARNEL_HAVE_NLOHMANN_JSON is OFF).
set(VARNEL_NLOHMANN_JSON_DIR "/usr/include/nlohmann" CACHE PATH
    "The nlohmann folder of nlohmann/json's headers (nlohmann-json3-dev)")
if(NOT EXISTS "${VARNEL_NLOHMANN_JSON_DIR}/json.hpp")
  set(VARNEL_HAVE_NLOHMANN_JSON OFF)
  return()
endif()
set(VARNEL_HAVE_NLOHMANN_JSON ON)
file(COPY "${VARNEL_NLOHMANN_JSON_DIR}" DESTINATION "${CMAKE_BINARY_DIR}/nlohmann-json")
add_library(varnel_nlohmann_json INTERFACE)
target_include_directories(varnel_nlohmann_json SYSTEM INTERFACE
                           "${CMAKE_BINARY_DIR}/nlohmann-json")
