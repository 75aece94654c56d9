# Helpers so that a folder's CMakeLists.txt stays one line and new files need no edit.
#
# mail_folder_library(<name> [SHARED] [LIBS ...])
#   A static library of every .cpp/.c under the current folder, except those
#   under an "entry/" subfolder (program entry points). An empty folder gives
#   an INTERFACE library, so that dependants link before the folder is filled.
#   SHARED makes it a shared library in the program folder instead: the layers
#   that keep process-wide state (platform/, common/) are SHARED, so the
#   program, the deliverable libraries and the tests all use one copy.
function(mail_folder_library name)
  cmake_parse_arguments(A "SHARED" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/entry/")
  if(srcs)
    if(A_SHARED)
      add_library(${name} SHARED ${srcs})
      mail_no_undefined(${name})
      set_property(GLOBAL APPEND PROPERTY MAIL_LAYER_LIBRARIES ${name})
    else()
      add_library(${name} STATIC ${srcs})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
endfunction()

# A shared object must name every library it uses. Clang keeps the sanitizer
# runtimes out of shared objects, so the check is for g++ builds.
function(mail_no_undefined name)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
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

# mail_test(<name> LABELS <area> [server] [gui] SOURCES ... LIBS ... [FIXTURES ...])
#   One GoogleTest program, registered as one ctest test with its labels.
function(mail_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
  set(extra)
  if(MAIL_TSAN)
    set(extra ${PROJECT_SOURCE_DIR}/tests/tsan/SyncResolver.c)
  endif()
  add_executable(${name} ${A_SOURCES} ${extra})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(cmd $<TARGET_FILE:${name}>)
  if("gui" IN_LIST A_LABELS)
    set(cmd xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${name}>)
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "MAIL_SOURCE_DIR=${PROJECT_SOURCE_DIR};MAIL_BIN_DIR=${MAIL_BIN_DIR};MAIL_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;${A_ENV}")
  if(A_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${A_FIXTURES}")
  endif()
endfunction()
