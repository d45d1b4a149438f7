# pomex_area([RECURSE] [UNITY] [BATCH <files>] [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Declares the area of the calling folder: a static library pomex_<path_with_underscores> of its
# .cpp files (those of subfolders too with RECURSE) and, when tests are on, a test program
# <path_with_underscores>_test of its *_test.cpp files, registered with CTest.
# UNITY compiles the library and the test program in batches of POMEX_UNITY_BATCH files: the
# headers are then parsed once per batch, not once per file. It needs file-local names (anonymous
# namespaces, statics) that are unique across the area.
# BATCH sets the batch size of an area whose file-local names are unique across larger batches:
# one batch of 32 files costs about a seventh less CPU than two of 16, which share nothing.
# With POMEX_PCH every library and test program includes one shared precompiled header (see below).
# A tree configured under an older default keeps the old value in its cache; move it along
# unless someone chose the value (a -D given now, or a value other than the old default).
set(pomex_unity_batch_default 16)
if(DEFINED CACHE{POMEX_UNITY_BATCH_DEFAULT})
  set(pomex_unity_batch_previous "$CACHE{POMEX_UNITY_BATCH_DEFAULT}")
else()
  set(pomex_unity_batch_previous 8)
endif()
get_property(pomex_unity_batch_help CACHE POMEX_UNITY_BATCH PROPERTY HELPSTRING)
if(pomex_unity_batch_help STREQUAL "Files per unity batch of the areas that ask for one"
   AND "$CACHE{POMEX_UNITY_BATCH}" STREQUAL pomex_unity_batch_previous)
  set_property(CACHE POMEX_UNITY_BATCH PROPERTY VALUE ${pomex_unity_batch_default})
endif()
set(POMEX_UNITY_BATCH ${pomex_unity_batch_default} CACHE STRING "Files per unity batch of the areas that ask for one")
set(POMEX_UNITY_BATCH_DEFAULT ${pomex_unity_batch_default} CACHE INTERNAL "Default of POMEX_UNITY_BATCH when the tree was configured")
option(POMEX_UNITY "Honour the UNITY flag of pomex_area" ON)

# Precompiled headers: the standard, fmt and JSON headers nearly every unit includes, and
# GoogleTest's in the test programs, are parsed once per tree instead of once per unit. GCC takes
# a precompiled header only in a unit compiled with the flags it was made with (-fPIC for the
# libraries, -fPIE for the programs, and every macro it saw), so one header is made for the
# libraries and one for the test programs, each by a small target of exactly the flags they share,
# and the areas reuse them. The sanitizer tree's headers are ~150 MB each: one per area would
# not fit its size budget.
option(POMEX_PCH "Precompile the headers nearly every unit includes" ON)
set(POMEX_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <expected> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread>
  <utility> <vector> <fmt/format.h> <nlohmann/json.hpp>)
# A test program's own sources run no product code of their own: they skip AddressSanitizer's
# use-after-scope poisoning, which costs a quarter of their compile time (gtest's assertions make
# a scope of every temporary), and UBSan's checks, which cost another fifth there (every gtest
# expression is checked). The libraries they test keep every check.
set(POMEX_TEST_SANITIZE_OPTS "")
if(POMEX_SANITIZE)
  set(POMEX_TEST_SANITIZE_OPTS -fno-sanitize-address-use-after-scope -fno-sanitize=undefined)
endif()
if(POMEX_PCH)
  set(pomex_pch_anchor "${CMAKE_BINARY_DIR}/generated/pch_anchor.cpp")
  file(CONFIGURE OUTPUT "${pomex_pch_anchor}" CONTENT "// Only the precompiled header of this target is used.\nint main() { return 0; }\n")
  # -pthread as every area has it through the base library's RE2 and ICU.
  add_library(pomex_pch_lib OBJECT "${pomex_pch_anchor}")
  target_link_libraries(pomex_pch_lib PRIVATE Threads::Threads nlohmann_json::nlohmann_json fmt::fmt)
  target_compile_options(pomex_pch_lib PRIVATE -pthread)
  target_precompile_headers(pomex_pch_lib PRIVATE ${POMEX_PCH_HEADERS})
  if(POMEX_TESTS)
    add_executable(pomex_pch_test "${pomex_pch_anchor}")
    target_link_libraries(pomex_pch_test PRIVATE Threads::Threads nlohmann_json::nlohmann_json fmt::fmt GTest::gmock GTest::gtest)
    target_compile_options(pomex_pch_test PRIVATE -pthread ${POMEX_TEST_SANITIZE_OPTS})
    target_precompile_headers(pomex_pch_test PRIVATE ${POMEX_PCH_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)
  endif()
endif()

function(pomex_area)
  cmake_parse_arguments(PARSE_ARGV 0 A "RECURSE;UNITY" "BATCH" "DEPS;TEST_DEPS")
  set(batch ${POMEX_UNITY_BATCH})
  if(A_BATCH)
    set(batch ${A_BATCH})
  endif()
  file(RELATIVE_PATH rel "${POMEX_SRC_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" name "${rel}")
  if(A_RECURSE)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  else()
    file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  set(srcs ${all})
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/testdata/")
  set(tests ${all})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")

  set(lib pomex_${name})
  if(srcs)
    add_library(${lib} ${POMEX_LIBRARY_TYPE} ${srcs})
    target_include_directories(${lib} PUBLIC "${POMEX_SRC_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${lib} PUBLIC ${A_DEPS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE "${POMEX_SRC_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${lib} INTERFACE ${A_DEPS})
  endif()
  if(POMEX_PCH AND srcs)
    target_precompile_headers(${lib} REUSE_FROM pomex_pch_lib)
  endif()
  set(POMEX_AREA_LIB ${lib} PARENT_SCOPE)
  # GCC stays silent when a class of a source file holds a member of that file's anonymous
  # namespace, but warns once the file is included into a batch; the batch is still one file.
  set(unity_opts -Wno-subobject-linkage)
  if(A_UNITY AND POMEX_UNITY AND srcs)
    set_target_properties(${lib} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    target_compile_options(${lib} PRIVATE ${unity_opts})
  endif()

  if(POMEX_TESTS AND tests)
    add_executable(${name}_test ${tests} "${POMEX_SRC_DIR}/testing/loopback_only/loopback_only.cpp")
    target_link_libraries(${name}_test PRIVATE ${lib} ${A_TEST_DEPS} pomex_testing GTest::gmock GTest::gtest_main)
    set_target_properties(${name}_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    target_compile_options(${name}_test PRIVATE ${POMEX_TEST_SANITIZE_OPTS})
    if(POMEX_PCH)
      target_precompile_headers(${name}_test REUSE_FROM pomex_pch_test)
    endif()
    if(A_UNITY AND POMEX_UNITY)
      set_target_properties(${name}_test PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
      target_compile_options(${name}_test PRIVATE ${unity_opts})
    endif()
    add_test(NAME ${name} COMMAND ${name}_test --gtest_color=no)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "POMEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};POMEX_BINARY_DIR=${CMAKE_BINARY_DIR};POMEX_TEST_LOOPBACK_ONLY=1")
  endif()
endfunction()

# pomex_embed(<target> <symbol> <file>)
#
# Embeds <file> into <target> at build time and declares
#   std::string_view pomex::embedded::<symbol>();
# in the generated header "embedded/<symbol>.h".
function(pomex_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(gen "${CMAKE_BINARY_DIR}/generated/embedded")
  file(MAKE_DIRECTORY "${gen}")
  file(WRITE "${gen}/${symbol}.h.tmp"
    "#pragma once\n#include <string_view>\nnamespace pomex::embedded {\nstd::string_view ${symbol}();\n}\n")
  file(COPY_FILE "${gen}/${symbol}.h.tmp" "${gen}/${symbol}.h" ONLY_IF_DIFFERENT)
  file(WRITE "${gen}/${symbol}.cpp.tmp"
    "#include \"embedded/${symbol}.h\"\n"
    "__asm__(\".section .rodata\\n.balign 16\\npomex_embedded_${symbol}_begin:\\n.incbin \\\"${abs}\\\"\\npomex_embedded_${symbol}_end:\\n.byte 0\\n.previous\\n\"\n"
    "        \".global pomex_embedded_${symbol}_begin\\n.global pomex_embedded_${symbol}_end\\n\");\n"
    "extern \"C\" const char pomex_embedded_${symbol}_begin[];\n"
    "extern \"C\" const char pomex_embedded_${symbol}_end[];\n"
    "std::string_view pomex::embedded::${symbol}() {\n"
    "  return {pomex_embedded_${symbol}_begin, static_cast<std::size_t>(pomex_embedded_${symbol}_end - pomex_embedded_${symbol}_begin)};\n}\n")
  file(COPY_FILE "${gen}/${symbol}.cpp.tmp" "${gen}/${symbol}.cpp" ONLY_IF_DIFFERENT)
  target_sources(${target} PRIVATE "${gen}/${symbol}.cpp")
  set_source_files_properties("${gen}/${symbol}.cpp" PROPERTIES OBJECT_DEPENDS "${abs}")
  target_include_directories(${target} PUBLIC "${CMAKE_BINARY_DIR}/generated")
endfunction()

# pomex_bench(<name> SOURCES <files>... DEPS <targets>... [GBENCH])
# A benchmark program build/bench/<name>; GBENCH links Google Benchmark's main.
function(pomex_bench name)
  cmake_parse_arguments(PARSE_ARGV 1 A "GBENCH" "" "SOURCES;DEPS")
  add_executable(bench_${name} ${A_SOURCES})
  set_target_properties(bench_${name} PROPERTIES OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_link_libraries(bench_${name} PRIVATE ${A_DEPS})
  if(A_GBENCH)
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark_main)
  endif()
endfunction()
