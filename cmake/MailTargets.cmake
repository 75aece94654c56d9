# Helpers so that a folder's CMakeLists.txt stays one line and new files need no edit.

# mail_library_headers(<target>)
#   Puts the precompiled outside headers (cmake/pch/LibraryHeaders.h) in front
#   of every C++ source of a library: one host per visibility, as the compiler
#   takes a precompiled header only under the flags it was made with. Every
#   library gets -pthread, which the toolkit's libraries bring to some only.
#   g++ 12 forgets, for code restored from a precompiled header, that the
#   standard library is a system header, and then reports its known false
#   array-bounds and string-overflow findings in inlined std::string code
#   (none of them without the header): those stay off where it is used.
foreach(vis default hidden)
  add_library(mail_pch_${vis} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/pch/Host.cpp)
  target_include_directories(mail_pch_${vis} SYSTEM PRIVATE ${VMIME_INCLUDE_DIRS})
  target_compile_options(mail_pch_${vis} PRIVATE ${VMIME_CFLAGS_OTHER})
  target_compile_options(mail_pch_${vis} PRIVATE -pthread)
  target_precompile_headers(mail_pch_${vis} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch/LibraryHeaders.h)
endforeach()
set_target_properties(mail_pch_hidden PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
function(mail_library_headers name)
  get_target_property(vis ${name} CXX_VISIBILITY_PRESET)
  if(NOT vis STREQUAL "hidden")
    set(vis default)
  endif()
  target_compile_options(${name} PRIVATE -pthread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  target_include_directories(${name} SYSTEM PRIVATE ${VMIME_INCLUDE_DIRS})
  target_compile_options(${name} PRIVATE ${VMIME_CFLAGS_OTHER})
  target_precompile_headers(${name} REUSE_FROM mail_pch_${vis})
endfunction()
#
# mail_folder_library(<name> [SHARED] [DIRS ...] [EXCLUDE regex ...] [LIBS ...])
#   A static library of every .cpp/.c under the current folder (or the
#   folders DIRS, relative to it), except those under an "entry/" subfolder
#   (program entry points) and those whose path matches an EXCLUDE (a
#   subfolder built as its own library). An empty folder gives an INTERFACE
#   library, so that dependants link before the folder is filled.
#   SHARED makes it a shared library in the program folder instead: the layers
#   that keep process-wide state (platform/, common/) are SHARED, so the
#   program, the deliverable libraries and the tests all use one copy.
function(mail_folder_library name)
  cmake_parse_arguments(A "SHARED" "" "LIBS;DIRS;EXCLUDE" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_DIRS)
    list(TRANSFORM A_DIRS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE dirs)
  endif()
  set(srcs)
  foreach(d ${dirs})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/entry/")
  foreach(x ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${x}")
  endforeach()
  if(srcs)
    if(A_SHARED)
      add_library(${name} SHARED ${srcs})
      mail_no_undefined(${name})
      set_property(GLOBAL APPEND PROPERTY MAIL_LAYER_LIBRARIES ${name})
    else()
      add_library(${name} STATIC ${srcs})
    endif()
    mail_library_headers(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
endfunction()

# A shared object must name every library it uses. Clang keeps the sanitizer
# runtimes out of shared objects, so its sanitizer and fuzzer builds go
# without the check.
function(mail_no_undefined name)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT (MAIL_SANITIZE OR MAIL_TSAN OR MAIL_FUZZ))
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()

# mail_deliverable_visibility(<target>)
#   Hidden visibility: only declarations marked MAIL_EXPORT
#   (platform/win/Export.h) leave the library; static archives linked into
#   it and the standard library's template instances stay inside.
function(mail_deliverable_visibility name)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE LINKER:--exclude-libs,ALL
    LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/deliverable.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/deliverable.map)
  mail_no_undefined(${name})
endfunction()

# mail_shared_library(<name> [MODULE] [INTERNAL] [DIRS ...] [EXCLUDE regex ...] [LIBS ...])
#   A deliverable shared library from every source under the current folder
#   (or DIRS), built with hidden visibility: it exports only what its
#   interface marks MAIL_EXPORT. INTERNAL also gives <name>_internal, a static
#   archive of the same objects for the tests of the library's inner parts
#   (a test links either it or the shared library, never both). EXCLUDE
#   leaves out sources whose path matches (a subfolder built as its own library).
function(mail_shared_library name)
  cmake_parse_arguments(A "MODULE;INTERNAL" "" "LIBS;DIRS;EXCLUDE" ${ARGN})
  set(srcs)
  if(NOT A_DIRS)
    set(A_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/entry/")
  foreach(x ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${x}")
  endforeach()
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name}_objects OBJECT ${srcs})
  mail_deliverable_visibility(${name}_objects)
  mail_library_headers(${name}_objects)
  target_include_directories(${name}_objects PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_objects PUBLIC ${A_LIBS})
  if(A_MODULE)
    add_library(${name} MODULE $<TARGET_OBJECTS:${name}_objects>)
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  endif()
  mail_deliverable_visibility(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  if(A_INTERNAL)
    add_library(${name}_internal STATIC $<TARGET_OBJECTS:${name}_objects>)
    target_include_directories(${name}_internal PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name}_internal PUBLIC ${A_LIBS})
  endif()
endfunction()

# mail_test_flags(<target>)
#   Test code is built without optimisation: its own code is a thin driver of
#   the libraries under test (which keep the build's level), and optimising
#   GoogleTest's expanded assertions was over a third of the suite's compile
#   time. The precompiled test headers are built with the same flags, and
#   -pthread (which the toolkit's libraries bring to some tests and not to
#   others) on all of them, or the compiler refuses the headers.
#   Under AddressSanitizer the test code keeps its address checks but not the
#   undefined-behaviour ones, which are there for the libraries and made test
#   objects half again as slow to build. Nor do they get the fuzzers' coverage
#   hooks: no fuzzer runs test code, and the hooks cost a fifth of a test
#   object's compile time.
function(mail_test_flags name)
  target_compile_options(${name} PRIVATE -O0 -pthread ${VMIME_CFLAGS_OTHER} ${HTTPLIB_CFLAGS_OTHER})
  target_include_directories(${name} SYSTEM PRIVATE ${VMIME_INCLUDE_DIRS} ${HTTPLIB_INCLUDE_DIRS})
  if(MAIL_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
  if(MAIL_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# mail_test_code(<target>...)
#   The test programs' helpers (the web-service peers, the road harness, ...)
#   are test code too: the test flags and the precompiled test headers, which
#   hold the peers' server library, the better part of a peer's compile time.
#   A static library of them goes only into test programs: it is compiled as
#   they are (position-independent executable code), or the compiler refuses
#   their headers.
function(mail_test_code)
  foreach(name ${ARGN})
    get_target_property(type ${name} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${name} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
    mail_test_flags(${name})
    target_precompile_headers(${name} REUSE_FROM mail_test_pch)
  endforeach()
endfunction()

# mail_test(<name> LABELS <area> [server] [gui] SOURCES ... LIBS ... [FIXTURES ...])
#   One GoogleTest program, registered as one ctest test with its labels;
#   a gui test runs on a display of its own (tests/with-display).
function(mail_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
  set(extra)
  if(MAIL_TSAN)
    set(extra ${PROJECT_SOURCE_DIR}/tests/tsan/SyncResolver.c)
    # Alone also in a unity build: a batch of it would want a C header precompiled.
    set_source_files_properties(${extra} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  add_executable(${name} ${A_SOURCES} ${extra})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  mail_test_code(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(cmd $<TARGET_FILE:${name}>)
  if("gui" IN_LIST A_LABELS)
    set(cmd ${PROJECT_SOURCE_DIR}/tests/with-display $<TARGET_FILE:${name}>)
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  # What the test servers present chains to the test CA, which each test
  # trusts through the program's own setting: the system bundle decides
  # nothing there, and reading it again for every TLS connection cost tens of
  # milliseconds a connection, seconds under the thread sanitizer.
  if("server" IN_LIST A_LABELS)
    list(APPEND A_ENV "SSL_CERT_FILE=/dev/null")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "MAIL_SOURCE_DIR=${PROJECT_SOURCE_DIR};MAIL_BIN_DIR=${MAIL_BIN_DIR};MAIL_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;${A_ENV}")
  if(A_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${A_FIXTURES}")
  endif()
  mail_quarantine(${name} "${cmd}")
endfunction()

# mail_quarantine(<test> <command>)
#   A test named in tests/quarantine.txt is known to fail now and then: as a
#   whole ("<test> <fault>") it gets the label quarantine; by its cases
#   ("<test>.<Suite>.<Case> <fault>") those cases leave it and run as the test
#   <test>.quarantined with that label. scripts/test runs the label on its own
#   and does not count its failures.
function(mail_quarantine name cmd)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/quarantine.txt)
  file(STRINGS ${PROJECT_SOURCE_DIR}/tests/quarantine.txt lines REGEX "^[A-Za-z0-9_]")
  set(cases)
  foreach(line ${lines})
    string(REGEX MATCH "^[^ \t]+" entry "${line}")
    if(entry STREQUAL name)
      get_test_property(${name} LABELS labels)
      set_tests_properties(${name} PROPERTIES LABELS "${labels};quarantine")
    elseif(entry MATCHES "^${name}\\.(.+)$")
      list(APPEND cases ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(cases)
    list(JOIN cases ":" filter)
    get_test_property(${name} LABELS labels)
    get_test_property(${name} TIMEOUT timeout)
    get_test_property(${name} ENVIRONMENT env)
    get_test_property(${name} FIXTURES_REQUIRED fixtures)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env};GTEST_FILTER=-${filter}")
    add_test(NAME ${name}.quarantined COMMAND ${cmd})
    set_tests_properties(${name}.quarantined PROPERTIES LABELS "${labels};quarantine" TIMEOUT ${timeout}
      ENVIRONMENT "${env};GTEST_FILTER=${filter}")
    if(fixtures)
      set_tests_properties(${name}.quarantined PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
  endif()
endfunction()
