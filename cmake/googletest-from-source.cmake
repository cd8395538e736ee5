# No MinGW build of GoogleTest is packaged, so a cross build compiles it from the sources that
# Debian's libgtest-dev ships, and offers the same GTest::gtest / GTest::gtest_main targets that
# find_package(GTest) gives a native build.
set(VARNEL_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources for cross builds")

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)

# Our -Werror is for our code; GoogleTest's warnings under MinGW are not ours to fix.
get_directory_property(varnel_options COMPILE_OPTIONS)
set(varnel_options_for_gtest ${varnel_options})
list(REMOVE_ITEM varnel_options_for_gtest -Werror)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${varnel_options_for_gtest}")
add_subdirectory(${VARNEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${varnel_options}")

# Recent GoogleTest releases define these aliases themselves.
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
