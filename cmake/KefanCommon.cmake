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

# The edit-build-test loop (the dev preset turns these on): a compiler cache and a fast linker,
# each only where it is installed (scripts/setup installs both), and precompiled headers for the
# tests.
option(KEFAN_CCACHE "Compile through ccache when it is installed" OFF)
option(KEFAN_FAST_LINKER "Link with mold when it is installed" OFF)
option(KEFAN_TEST_PCH "Precompile GoogleTest's and the toolkit's headers for the tests" OFF)
if(KEFAN_CCACHE)
  find_program(KEFAN_CCACHE_PROGRAM ccache)
  if(KEFAN_CCACHE_PROGRAM)
    # The precompiled headers are rebuilt often; without this sloppiness every compile that
    # uses one would miss the cache.
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${KEFAN_CCACHE_PROGRAM})
  endif()
endif()
if(KEFAN_FAST_LINKER)
  find_program(KEFAN_MOLD_PROGRAM mold)
  if(KEFAN_MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

# The layers a test runs on; every test names at least one. slow (over ~10 s) may come on top.
set(KEFAN_TEST_LAYERS unit window browser process)

# The expression that matches the cases named (Suite.Case, or Suite.* for a suite's cases); empty
# for none.
function(kefan_case_regex out)
  set(regex "")
  if(ARGN)
    list(JOIN ARGN "|" alternatives)
    string(REPLACE "." "\\." alternatives "${alternatives}")
    string(REPLACE "*" ".*" alternatives "${alternatives}")
    set(regex "^(${alternatives})$")
  endif()
  set(${out} "${regex}" PARENT_SCOPE)
endfunction()

# Script lines that give the cases of list_name matching the stress expressions their labels, the
# group's labels with stress or stress-long on top. The labels of a case are set whole (CTest
# cannot append to them there); a case of both lists is a long one only.
function(kefan_stress_labels_script out list_name labels stress_regex long_regex)
  set(content "")
  foreach(label IN ITEMS stress-long stress)
    if(label STREQUAL "stress")
      set(regex "${stress_regex}")
    else()
      set(regex "${long_regex}")
    endif()
    if(NOT regex)
      continue()
    endif()
    string(APPEND content
      "  set(matched \${${list_name}})\n"
      "  list(FILTER matched INCLUDE REGEX [==[${regex}]==])\n")
    if(label STREQUAL "stress" AND long_regex)
      string(APPEND content "  list(FILTER matched EXCLUDE REGEX [==[${long_regex}]==])\n")
    endif()
    string(APPEND content
      "  if(matched)\n"
      "    set_tests_properties(\${matched} PROPERTIES LABELS [==[${labels};${label}]==])\n"
      "  endif()\n")
  endforeach()
  set(${out} "${content}" PARENT_SCOPE)
endfunction()

# Registers the cases of a gtest program, each a CTest test. Properties go on through a script of
# our own, read after the discovered tests: gtest_discover_tests' PROPERTIES loses the list
# separators of a value, so it cannot give a case two labels.
#   LABELS       labels of every case
#   SERIAL       every case runs alone: it measures memory, time or a rate
#   SERIAL_CASES only these cases (Suite.Case, exactly) run alone
#   SLOW_CASES   these cases (Suite.Case, exactly) also carry the label slow
#   STRESS_CASES these cases (Suite.Case, or Suite.* for a whole suite) measure time, memory or a
#                race: they carry the label stress, and scripts/stress runs them under load
#   STRESS_LONG_CASES the same for cases whose waits take seconds by design: label stress-long,
#                fewer rounds there
#   ENVIRONMENT  of every case
function(kefan_register_gtest name)
  cmake_parse_arguments(ARG "SERIAL" ""
    "LABELS;SERIAL_CASES;SLOW_CASES;STRESS_CASES;STRESS_LONG_CASES;ENVIRONMENT" ${ARGN})
  set(layers ${ARG_LABELS})
  list(FILTER layers INCLUDE REGEX "^(unit|window|browser|process)$")
  if(NOT layers)
    message(FATAL_ERROR "${name}: LABELS names none of the layers ${KEFAN_TEST_LAYERS}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listing the cases would run every test program under the emulator at build time: one
    # CTest test per program instead, run through CMAKE_CROSSCOMPILING_EMULATOR.
    add_test(NAME ${name} COMMAND ${name})
    set(labels ${ARG_LABELS})
    if(ARG_SLOW_CASES)
      list(APPEND labels slow)
    endif()
    if(ARG_STRESS_CASES)
      list(APPEND labels stress)
    endif()
    if(ARG_STRESS_LONG_CASES)
      list(APPEND labels stress-long)
    endif()
    set(serial FALSE)
    if(ARG_SERIAL OR ARG_SERIAL_CASES)
      set(serial TRUE)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" RUN_SERIAL ${serial}
      ENVIRONMENT "${ARG_ENVIRONMENT}")
    return()
  endif()

  # The cases fall into groups by their properties; gtest lists each group for itself.
  set(serial "")
  set(slow "")
  set(both "")
  foreach(case IN LISTS ARG_SERIAL_CASES)
    if(case IN_LIST ARG_SLOW_CASES)
      list(APPEND both ${case})
    else()
      list(APPEND serial ${case})
    endif()
  endforeach()
  foreach(case IN LISTS ARG_SLOW_CASES)
    if(NOT case IN_LIST ARG_SERIAL_CASES)
      list(APPEND slow ${case})
    endif()
  endforeach()
  set(named ${ARG_SERIAL_CASES} ${ARG_SLOW_CASES})
  list(REMOVE_DUPLICATES named)
  list(JOIN named ":" named_filter)
  set(groups serial slow both rest)
  set(rest_filter "")
  if(named)
    set(rest_filter "-${named_filter}")
  endif()

  kefan_case_regex(STRESS_regex ${ARG_STRESS_CASES})
  kefan_case_regex(STRESS_LONG_regex ${ARG_STRESS_LONG_CASES})

  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  set(content "")
  foreach(group IN LISTS groups)
    if(group STREQUAL "rest")
      set(filter "${rest_filter}")
    else()
      list(JOIN ${group} ":" filter)
      if(NOT ${group})
        continue()
      endif()
    endif()
    set(labels ${ARG_LABELS})
    if(group MATCHES "^(slow|both)$")
      list(APPEND labels slow)
    endif()
    set(run_serial FALSE)
    if(ARG_SERIAL OR group MATCHES "^(serial|both)$")
      set(run_serial TRUE)
    endif()
    set(list_name "${name}_${group}_cases")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}" TEST_LIST ${list_name})
    string(APPEND content
      "if(${list_name})\n"
      "  set_tests_properties(\${${list_name}} PROPERTIES LABELS [==[${labels}]==]\n"
      "    RUN_SERIAL ${run_serial} ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n")
    kefan_stress_labels_script(stress_script ${list_name} "${labels}" "${STRESS_regex}"
      "${STRESS_LONG_regex}")
    string(APPEND content "${stress_script}endif()\n")
  endforeach()
  # A case named above that the program no longer has fails a test of its own, rather than
  # losing its properties unseen.
  set(stress_patterns ${ARG_STRESS_CASES} ${ARG_STRESS_LONG_CASES})
  if(named OR stress_patterns)
    string(APPEND content
      "set(unknown ${named})\n"
      "set(all \${${name}_serial_cases} \${${name}_slow_cases} \${${name}_both_cases}"
      " \${${name}_rest_cases})\n"
      "if(DEFINED ${name}_rest_cases)\n"
      "  if(unknown AND all)\n"
      "    list(REMOVE_ITEM unknown \${all})\n"
      "  endif()\n")
    foreach(pattern IN LISTS stress_patterns)
      kefan_case_regex(regex ${pattern})
      string(APPEND content
        "  set(matched \${all})\n"
        "  list(FILTER matched INCLUDE REGEX [==[${regex}]==])\n"
        "  if(NOT matched)\n"
        "    list(APPEND unknown [==[${pattern}]==])\n"
        "  endif()\n")
    endforeach()
    string(APPEND content
      "  if(unknown)\n"
      "    add_test(${name}.NamedCasesExist [==[${CMAKE_COMMAND}]==] -E echo"
      " [==[${name} has no case]==] \${unknown})\n"
      "    set_tests_properties(${name}.NamedCasesExist PROPERTIES LABELS unit"
      " FAIL_REGULAR_EXPRESSION [==[no case]==])\n"
      "  endif()\n"
      "endif()\n")
  endif()
  file(WRITE "${script}" "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Precompiled headers for a test program: GoogleTest's and the standard library's, and the
# toolkit's for the programs on it. Each program precompiles its own: they differ in their
# toolkit modules, and the test library's headers change with those.
function(kefan_test_pch name)
  set(headers <gtest/gtest.h> <algorithm> <cstdint> <filesystem> <fstream> <functional>
    <map> <memory> <set> <string> <vector>)
  if(ARGN STREQUAL "QT")
    list(APPEND headers <QApplication> <QTest> <QTimer> <QWidget> <QString> <QByteArray>)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Helper: one gtest executable registered with CTest, with kefan_register_gtest's arguments.
function(kefan_add_test name)
  cmake_parse_arguments(ARG "SERIAL" ""
    "SOURCES;LIBS;LABELS;SERIAL_CASES;SLOW_CASES;STRESS_CASES;STRESS_LONG_CASES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kefan_common ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(KEFAN_TEST_PCH)
    kefan_test_pch(${name})
  endif()
  set(serial "")
  if(ARG_SERIAL)
    set(serial SERIAL)
  endif()
  kefan_register_gtest(${name} ${serial} LABELS ${ARG_LABELS}
    SERIAL_CASES ${ARG_SERIAL_CASES} SLOW_CASES ${ARG_SLOW_CASES}
    STRESS_CASES ${ARG_STRESS_CASES} STRESS_LONG_CASES ${ARG_STRESS_LONG_CASES})
endfunction()

# A gtest executable that runs on the toolkit (offscreen). WEB: its windows hold browser panes,
# so its main readies the browser engine; without it the test does not load the engine.
function(kefan_add_qt_test name)
  cmake_parse_arguments(ARG "SERIAL;WEB" ""
    "SOURCES;LIBS;LABELS;SERIAL_CASES;SLOW_CASES;STRESS_CASES;STRESS_LONG_CASES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WEB)
    set(test_main kefan_web_test_main)
  else()
    set(test_main kefan_qt_test_main)
  endif()
  target_link_libraries(${name} PRIVATE kefan_common ${ARG_LIBS} ${test_main} GTest::gtest)
  if(KEFAN_TEST_PCH)
    kefan_test_pch(${name} QT)
  endif()
  set(serial "")
  if(ARG_SERIAL)
    set(serial SERIAL)
  endif()
  kefan_register_gtest(${name} ${serial} LABELS ${ARG_LABELS}
    SERIAL_CASES ${ARG_SERIAL_CASES} SLOW_CASES ${ARG_SLOW_CASES}
    STRESS_CASES ${ARG_STRESS_CASES} STRESS_LONG_CASES ${ARG_STRESS_LONG_CASES}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
