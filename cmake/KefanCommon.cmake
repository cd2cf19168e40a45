# One place for the language level and warnings every target of ours uses.
add_library(kefan_common INTERFACE)
target_compile_features(kefan_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
# Only compilers that speak GCC's flags get them; another compiler keeps its own defaults.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kefan_common INTERFACE
    -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
    -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual -Wshadow)
  # GCC 12 at -O3 reports overlapping copies inside libstdc++'s own string concatenation, a
  # known false alarm (fixed in GCC 13); it would fail the optimised Windows build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(kefan_common INTERFACE -Wno-restrict)
  endif()
endif()
# Qt: typed connects only, and no silent ASCII casts of our GBK byte strings.
target_compile_definitions(kefan_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)

# Helper: one gtest executable registered with CTest.
function(kefan_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kefan_common ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Listing the cases would run every test program under the emulator at build time: one
    # CTest test per program instead, run through CMAKE_CROSSCOMPILING_EMULATOR.
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# A gtest executable that runs on the toolkit (offscreen). WEB: its windows hold browser panes,
# so its main readies the browser engine; without it the test does not load the engine.
function(kefan_add_qt_test name)
  cmake_parse_arguments(ARG "WEB" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WEB)
    set(test_main kefan_web_test_main)
  else()
    set(test_main kefan_qt_test_main)
  endif()
  target_link_libraries(${name} PRIVATE kefan_common ${ARG_LIBS} ${test_main} GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABELS}")
endfunction()
