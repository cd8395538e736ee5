# Install rules and the release archives (CPack): the programs in VARNEL_PROGRAMS, the README
# and the guides for programs that talk to ours (in docs/, where the README's links find them in
# the source tree too). A `.zip` from the windows preset, a `.tar.gz` from the daemon preset
# (see the package presets). Test programs and benchmarks have no install rules, so they are
# never packaged.
install(TARGETS ${VARNEL_PROGRAMS} RUNTIME DESTINATION bin)
install(FILES README.md DESTINATION .)
install(FILES docs/host-protocol.md docs/language-server.md DESTINATION docs)
# The Neovim plugin, to put on the editor's runtime path (README, "In your editor").
install(DIRECTORY editors/nvim/ DESTINATION editors/nvim)

add_custom_target(varnel_programs)
add_dependencies(varnel_programs ${VARNEL_PROGRAMS})

set(CPACK_PACKAGE_NAME varnel-go-daemon)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Reports the line ranges where a mutex is held in Go source, over standard streams")
# windows-x86_64 or linux-x86_64 in the archive's name and its top folder.
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
