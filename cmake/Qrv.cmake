# Helpers every folder of the system uses to declare its targets.
include(GoogleTest)

# Flags of the system's own targets: Windows-1251 literals, unsigned chars,
# wrapping signed arithmetic (the system's integer code counts on overflow
# wrapping around).
set(QRV_SYSTEM_FLAGS -Wall -Wextra -funsigned-char -fwrapv -fno-strict-aliasing
    -Wno-unused-parameter -Wno-missing-field-initializers)
# Only g++ can turn literals into Windows-1251; a clang build (the fuzz
# targets) keeps UTF-8 literals, which the readers under test do not depend on.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QRV_SYSTEM_FLAGS -fexec-charset=CP1251)
endif()

# Build cost. The sanitized test sources dominate the build, and most of
# that goes to parsing the same headers and generating the same inline code
# in every translation unit. Unity batches compile several sources of a
# target as one unit; precompiled headers parse the common headers once per
# group of targets built with the same flags. Both can be switched off to
# find a missing include or a clash between two sources of one batch.
option(QRV_UNITY "Compile the sources of each target in batches" ON)
option(QRV_PCH "Precompile the headers every source of a target group includes" ON)
# A library is compiled as one batch up to about 48 sources: each batch
# instantiates and generates the standard templates its sources use again,
# and splitting a library in two cost its compile about an eighth more CPU
# time. The build stays parallel: the libraries' batches, each library's
# own, are compiled beside each other and beside the tests' sources.
set(QRV_UNITY_BATCH 32 CACHE STRING "Sources of a library per unity batch")
# Test sources share more (GoogleTest's templates, fixtures, the helpers of
# their folder) than library sources, so their batches are as large: each
# batch instantiates and emits that code once. Going from 16 to 32 sources
# saved the integration tests' compile about a tenth of its CPU time, at
# about 1.4 GB of compiler memory per batch.
set(QRV_TEST_UNITY_BATCH 32 CACHE STRING "Sources of a test program per unity batch")
# What the libFuzzer programs (clang only) are compiled with: the fuzzer's
# coverage and the sanitizers they run under. A build that only shows they
# still compile and link may leave it empty: the coverage makes every source
# cost four fifths more, and UndefinedBehaviorSanitizer makes the script
# machine's handlers cost two minutes of CPU instead of half of one.
set(QRV_FUZZ_INSTRUMENT "fuzzer-no-link,address,undefined" CACHE STRING
    "-fsanitize list of the fuzz programs' sources (empty: none)")
# The mirrored sources' literals hold Windows-1251 bytes on purpose: clang
# would flag every one of them as not UTF-8.
set(QRV_FUZZ_FLAGS -fno-omit-frame-pointer -Wno-invalid-source-encoding)
set(fuzz_link fuzzer)
if(QRV_FUZZ_INSTRUMENT)
  list(APPEND QRV_FUZZ_FLAGS -fsanitize=${QRV_FUZZ_INSTRUMENT})
  # Linked: libFuzzer itself and the run time of each sanitizer.
  string(REPLACE "fuzzer-no-link" "" sanitizers "${QRV_FUZZ_INSTRUMENT}")
  string(REGEX REPLACE ",+" "," sanitizers ",${sanitizers},")
  string(REGEX REPLACE "^,|,$" "" sanitizers "${sanitizers}")
  if(sanitizers)
    set(fuzz_link "fuzzer,${sanitizers}")
  endif()
endif()
set(QRV_FUZZ_LINK_FLAGS -fsanitize=${fuzz_link})
# The libFuzzer programs compile the system's sources from a mirror whose
# narrow literals are Windows-1251 (fuzz/Cp1251Mirror.cpp, made by the
# target qrv_fuzz_mirror of fuzz/): clang leaves them UTF-8 otherwise, and
# the library's Russian words and texts would then match nothing a script
# holds. Each folder is mirrored whole, headers too, so a header is never
# reached both from the mirror and from its original.
set(QRV_FUZZ_MIRROR ${CMAKE_BINARY_DIR}/cp1251)
set(QRV_FUZZ_MIRROR_DIRS platform rtl/foundation rtl/data rtl/framework script/abl script/builtins
    script/processor script/processor/net script/processor/native script/processor/dialogs script/tools
    script/tools/fuzz adapters/api adapters/cfgqm tests/common)

# qrv_fuzz_mirrored(var path...): the mirror's copies of the sources (or
# folders) named, which must lie in the mirrored folders; relative paths
# are taken from the current source folder.
function(qrv_fuzz_mirrored var)
  set(result)
  foreach(path ${ARGN})
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
    string(REGEX REPLACE "/$" "" rel "${rel}")
    set(dir ${rel})
    if(rel MATCHES "\\.(cpp|h)$")
      cmake_path(GET rel PARENT_PATH dir)
    endif()
    if(NOT dir IN_LIST QRV_FUZZ_MIRROR_DIRS)
      message(FATAL_ERROR "${rel} lies outside the folders the fuzz programs mirror (QRV_FUZZ_MIRROR_DIRS)")
    endif()
    list(APPEND result ${QRV_FUZZ_MIRROR}/${rel})
  endforeach()
  set(generated ${result})
  list(FILTER generated INCLUDE REGEX "\\.(cpp|h)$")
  if(generated)
    set_source_files_properties(${generated} PROPERTIES GENERATED ON)
  endif()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# Test programs are long runs of straight-line assertion code, run once per
# build: optimising them (with the sanitizers' checks in every line) costs
# about half of their compile time and saves only seconds of the run. The
# code under test keeps the build type's flags.
set(QRV_TEST_OPTIMIZE -O0 CACHE STRING "Optimisation flag (one) of the test programs' own sources in Debug builds")
# UndefinedBehaviorSanitizer's checks cost about a third of a sanitized test
# source's compile time and guard little there: the code under test lives in
# the libraries, which keep every check (the programs still link its run
# time), and AddressSanitizer stays on in the test sources.
option(QRV_TEST_UBSAN "Undefined-behaviour checks in the test programs' own sources too" OFF)
# Line tables of the test programs' own sources: a failing assertion names
# its file and line without them, and leaving them out saves about a tenth
# of those sources' compile time.
option(QRV_TEST_DEBUG_INFO "Debug information in the test programs' own sources" OFF)
# The dynamic-type check instruments every member access through a
# polymorphic pointer, about a tenth of a sanitized library source's compile
# time. A call through a freed or overwritten object is still caught by
# AddressSanitizer when the object's table is read.
option(QRV_UBSAN_VPTR "UndefinedBehaviorSanitizer's dynamic-type check" OFF)
# UndefinedBehaviorSanitizer's checks on every pointer use (null, alignment,
# object size, pointer arithmetic, non-null attributes) cost a third of a
# sanitized library source's compile time at -O0 and mostly repeat what
# AddressSanitizer finds: a null or stray pointer faults, a read past an
# object hits its red zone, and x86 loads need no alignment. The checks
# of values stay: shifts, division by zero, bounds, bool and enum loads,
# missing returns, float conversions. An empty list turns them all on.
set(QRV_UBSAN_SKIP "null,alignment,object-size,pointer-overflow,nonnull-attribute,returns-nonnull-attribute"
    CACHE STRING "UndefinedBehaviorSanitizer checks left out of sanitized builds")
# AddressSanitizer checks a function's memory accesses inline only below
# this many accesses, and through calls into its run time above it. Calls
# check the same accesses with less code to generate: at 0 every check is
# a call, which saves a tenth or more of a sanitized source's compile time
# for a somewhat slower test run.
set(QRV_ASAN_CALL_THRESHOLD 0 CACHE STRING "Accesses per function above which AddressSanitizer checks by calls")

# g++ collects its own garbage whenever its heap has grown by a share of
# what it held before, starting from a small heap: on the large batches of
# this build that is about a twentieth of the compile time, saved by letting
# the heap reach this many kilobytes first (a batch then peaks about a fifth
# higher, at most some 1.7 GB). Empty: the compiler's own setting.
set(QRV_GCC_GC_HEAP 1048576 CACHE STRING "Kilobytes g++'s heap may reach before it collects (empty: its default)")

# The standard and platform headers nearly every source includes. Only the
# platform layer: every layer above may see it, so a shared precompiled
# header hides no wrong include between layers.
set(QRV_PCH_STD <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <string> <string_view> <unordered_map> <variant> <vector>)
set(QRV_PCH_PLATFORM SysTypes.h SysUtils.h Objects.h Com.h Variant.h Streams.h Fields.h DataSet.h
    Params.h CodePage.h Collation.h FormatText.h Files.h DateTime.h)
list(TRANSFORM QRV_PCH_PLATFORM PREPEND "${PROJECT_SOURCE_DIR}/platform/")
# The run-time library headers the module sources include most. Only
# libraries that link QrvRTL (and so see all of its headers anyway) get
# them; parsing them cost each module batch about a second and a half, and
# the larger header saved a module's batch one to three seconds of CPU.
set(QRV_PCH_RTL data/DataMan.h data/QueryMan.h data/DataList.h foundation/StrUtils.h
    foundation/PrjUtils.h foundation/XMLTree.h foundation/SrvUtils.h foundation/DateUtils.h
    framework/FieldKinds.h framework/XMLRequest.h framework/CfgRegistry.h framework/PrjDataMan.h)
list(TRANSFORM QRV_PCH_RTL PREPEND "${PROJECT_SOURCE_DIR}/rtl/")

# A faster linker when there is one: the sanitized test programs are large
# and linking them is a good part of a build (with clang: the fuzz programs).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  find_program(QRV_LLD ld.lld)
  if(QRV_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# qrv_unity(target [BATCH n]): compile the target's sources in batches of
# about n. Each batch pays a fixed price (the precompiled header read in,
# the templates its headers use instantiated again), so the sources are
# spread evenly over the nearest whole number of batches instead of n at a
# time: 33 sources make two batches of 17 and 16, not 16, 16 and one alone.
# The batches are sized once the whole project has been read, as other
# folders may still add sources to the target (the PostgreSQL test program
# takes the modules' cases): sized at once, its first six sources set the
# size, and fourteen sources went into three batches that each parsed the
# modules' headers again.
function(qrv_unity target)
  cmake_parse_arguments(A "" "BATCH" "" ${ARGN})
  if(NOT A_BATCH)
    set(A_BATCH ${QRV_UNITY_BATCH})
  endif()
  if(NOT QRV_UNITY)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A batch includes its sources, so g++ takes their anonymous-namespace
    # types for a header's and warns about every test fixture built on one.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL qrv_unity_size [[${target}]] ${A_BATCH})")
endfunction()

function(qrv_unity_size target batch)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(FILTER sources EXCLUDE REGEX "^\\$<")
  list(LENGTH sources batched)
  # Nearest whole number of batches (at least one), then their even size.
  math(EXPR batches "(2 * ${batched} + ${batch}) / (2 * ${batch})")
  if(batches LESS 1)
    set(batches 1)
  endif()
  math(EXPR size "(${batched} + ${batches} - 1) / ${batches}")
  if(size LESS 1)
    set(size 1)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
endfunction()

# qrv_library_pch(target): the shared precompiled header of the object and
# static libraries. The first library of each visibility makes it, the
# others of that visibility reuse it (same flags: position-independent,
# sanitizers as set). Hidden-visibility libraries have their own: a header
# compiled with default visibility would export its inline functions from
# them. Hidden libraries that link QrvRTL (the modules and what they are
# made of) share a third, with the run-time headers besides. The choice
# waits for the end of the folder, so a visibility or link set after the
# library is declared counts.
function(qrv_library_pch target)
  if(NOT QRV_PCH)
    return()
  endif()
  # A deferred call reads its arguments when it runs: the name goes in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL qrv_library_pch_now [[${target}]])")
endfunction()

function(qrv_library_pch_now target)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(links ${target} LINK_LIBRARIES)
  set(headers ${QRV_PCH_STD} ${QRV_PCH_PLATFORM})
  if(visibility STREQUAL "hidden" AND "QrvRTL" IN_LIST links)
    set(group MODULE)
    list(APPEND headers ${QRV_PCH_RTL})
  elseif(visibility STREQUAL "hidden")
    set(group HIDDEN)
  else()
    set(group DEFAULT)
  endif()
  get_property(donor GLOBAL PROPERTY QRV_LIBRARY_PCH_DONOR_${group})
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY QRV_LIBRARY_PCH_DONOR_${group} ${target})
  endif()
endfunction()

# qrv_library_batches(target): unity batches and the shared precompiled
# header for an object or static library declared without the helpers
# below.
function(qrv_library_batches target)
  qrv_unity(${target})
  qrv_library_pch(${target})
endfunction()

# qrv_test_pch(target): the precompiled header of the test programs:
# GoogleTest, the standard and platform headers. The first test program
# makes it, the others reuse it. Every source that includes the header pays
# for all of it (the templates its inline code uses are instantiated again
# at the end of each source, and its pages are read in), so it holds only
# what the test sources include: GoogleMock stays out, as no test uses it;
# a test that does includes it itself. Even an empty source costs about two
# CPU-seconds with it, nearly all of that templates instantiated again (half
# of them GoogleTest's), so what counts is the number of batches more than
# the list: <filesystem>, <fstream> and <thread> are 6 % of its size, but 24
# of the 27 test batches include them anyway, and parsing them there costs
# more (about 0.3 s a batch) than their share of the header saves the other
# three; the platform headers most batches include besides (threads, locks,
# libraries, registry, COM streams) saved nothing measurable when added.
function(qrv_test_pch target)
  if(NOT QRV_PCH)
    return()
  endif()
  get_property(donor GLOBAL PROPERTY QRV_TEST_PCH_DONOR)
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> ${QRV_PCH_STD}
                              <filesystem> <fstream> <thread> ${QRV_PCH_PLATFORM}
                              ${PROJECT_SOURCE_DIR}/tests/common/PrintAnsi.h)
    set_property(GLOBAL PROPERTY QRV_TEST_PCH_DONOR ${target})
  endif()
endfunction()

# Sources that grow a string without clearing it (resize_and_overwrite, in
# the standard library from C++23 on) are compiled as C++23. A source
# property holds only in the directory that sets it: every directory whose
# targets compile such a source calls this.
function(qrv_cxx23_sources)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -std=c++2b
    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(qrv_system_target target)
  target_compile_options(${target} PRIVATE ${QRV_SYSTEM_FLAGS})
  if(QRV_GCC_GC_HEAP AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE --param=ggc-min-heapsize=${QRV_GCC_GC_HEAP}
                           --param=ggc-min-expand=100)
  endif()
  if(QRV_CCACHE AND QRV_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Lets the compiler cache see the precompiled header in its input.
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
  if(QRV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    if(NOT QRV_UBSAN_VPTR)
      target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endif()
    if(NOT QRV_UBSAN_SKIP STREQUAL "")
      target_compile_options(${target} PRIVATE -fno-sanitize=${QRV_UBSAN_SKIP})
    endif()
    if(NOT QRV_ASAN_CALL_THRESHOLD STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE --param=asan-instrumentation-with-call-threshold=${QRV_ASAN_CALL_THRESHOLD})
    endif()
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(QRV_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# qrv_add_library(Name [SHARED|STATIC|OBJECT] [HIDDEN] SOURCES ... [LINK ...]
#                 [INCLUDE ...]): HIDDEN keeps every symbol inside the
# library that takes the objects.
function(qrv_add_library name)
  cmake_parse_arguments(A "SHARED;STATIC;OBJECT;HIDDEN" "" "SOURCES;LINK;INCLUDE" ${ARGN})
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  elseif(A_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  qrv_system_target(${name})
  qrv_unity(${name})
  if(A_HIDDEN)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  if(NOT kind STREQUAL SHARED)
    # A shared library is linked from its layers' objects; it has no
    # sources of its own to precompile for.
    qrv_library_pch(${name})
  endif()
  if(A_LINK)
    target_link_libraries(${name} PUBLIC ${A_LINK})
  endif()
  if(A_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
  endif()
  if(kind STREQUAL SHARED)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# qrv_add_layer(name DIR folder [USES target...] [LINK target...] [HIDDEN]):
# the sources of one folder as the OBJECT library name, compiled with the
# include folders of its own folder and of the layers it USES (and theirs)
# and nothing else, so an #include of a layer above fails to compile.
# name_api carries those folders alone: the layer's tests and libraries that
# need its declarations but not its code use it. A library built from the
# layer takes $<TARGET_OBJECTS:name>.
function(qrv_add_layer name)
  cmake_parse_arguments(A "HIDDEN" "DIR" "USES;LINK" ${ARGN})
  add_library(${name}_api INTERFACE)
  target_include_directories(${name}_api INTERFACE ${A_DIR})
  foreach(use ${A_USES})
    if(TARGET ${use}_api)
      target_link_libraries(${name}_api INTERFACE ${use}_api)
    else()
      target_link_libraries(${name}_api INTERFACE ${use})
    endif()
  endforeach()
  qrv_glob(sources ${A_DIR})
  set(hidden)
  if(A_HIDDEN)
    set(hidden HIDDEN)
  endif()
  qrv_add_library(${name} OBJECT ${hidden} SOURCES ${sources} LINK ${name}_api ${A_LINK})
endfunction()

# qrv_add_module(Name [TEST] SOURCES ... [LINK ...]): a module library
# Name.so whose sources sit in the OBJECT library Name_obj, so its tests can
# use them too. A TEST module is built for the tests alone: it is registered
# only in the tests' file (tools/CMakeLists.txt), never for the run command.
function(qrv_add_module name)
  cmake_parse_arguments(A "TEST" "" "SOURCES;LINK" ${ARGN})
  add_library(${name}_obj OBJECT ${A_SOURCES})
  qrv_system_target(${name}_obj)
  set_target_properties(${name}_obj PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  qrv_library_batches(${name}_obj)
  if(A_LINK)
    target_link_libraries(${name}_obj PUBLIC ${A_LINK})
  endif()
  if(TARGET qrv_skeleton)
    # The module's sources define the skeleton's class registration.
    target_include_directories(${name}_obj PUBLIC $<TARGET_PROPERTY:qrv_skeleton,INTERFACE_INCLUDE_DIRECTORIES>)
  endif()
  add_library(${name} MODULE)
  target_link_libraries(${name} PRIVATE ${name}_obj ${A_LINK})
  if(TARGET qrv_skeleton)
    target_link_libraries(${name} PRIVATE qrv_skeleton)
  endif()
  qrv_system_target(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  if(A_TEST)
    set_property(GLOBAL APPEND PROPERTY QRV_TEST_MODULES ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY QRV_MODULES ${name})
  endif()
endfunction()

# How CTest runs a test program. One CTest test per test case (discovered
# when ctest runs, never at build) lets ctest -R pick cases by name; a full
# run instead starts each program once, since starting a sanitized program
# costs far more than most of its cases (scripts/test.sh does that).
option(QRV_TEST_CASES "One CTest test per test case; else one per test program" ON)

# qrv_test_program(target): the build settings of every test executable:
# the system's flags, test-sized unity batches, the tests' shared
# precompiled header and the tests' own optimisation level.
function(qrv_test_program target)
  qrv_system_target(${target})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    # Test objects end up in test programs only, so they are compiled as the
    # programs' own sources are: the tests' precompiled header is refused
    # by a source compiled position-independent for a library.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIE)
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:${QRV_TEST_OPTIMIZE}>)
  if(QRV_SANITIZE AND NOT QRV_TEST_UBSAN)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  if(NOT QRV_TEST_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -g0)
  endif()
  qrv_unity(${target} BATCH ${QRV_TEST_UNITY_BATCH})
  qrv_test_pch(${target})
endfunction()

# qrv_add_gtest(target SOURCES ... [LINK ...] [LABELS ...] [SHARDS n]): one
# test executable per folder. With SHARDS, a run of the whole program is n
# CTest tests, each running every n-th case (GoogleTest's sharding), so a
# long program keeps more than one core busy.
function(qrv_add_gtest target)
  cmake_parse_arguments(A "" "SHARDS" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  qrv_test_program(${target})
  target_link_libraries(${target} PRIVATE qrv_testmain ${A_LINK} GTest::gtest GTest::gmock Threads::Threads)
  set(extra)
  if("integration" IN_LIST A_LABELS)
    # Integration tests find the module libraries through Registry.inf,
    # which the registration fixture writes first.
    set(extra FIXTURES_REQUIRED QrvModuleRegistry)
  endif()
  if(QRV_TEST_CASES)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${A_LABELS}" TIMEOUT 300 ${extra}
                         WORKING_DIRECTORY ${QRV_BIN_DIR})
  elseif(A_SHARDS GREATER 1)
    math(EXPR last "${A_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}.${shard} COMMAND ${target} WORKING_DIRECTORY ${QRV_BIN_DIR})
      set_tests_properties(${target}.${shard} PROPERTIES LABELS "${A_LABELS}" TIMEOUT 1200 ${extra}
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${QRV_BIN_DIR})
    set_tests_properties(${target} PROPERTIES LABELS "${A_LABELS}" TIMEOUT 1200 ${extra})
  endif()
endfunction()

# All *.cpp of a folder, re-globbed when files are added.
macro(qrv_glob var dir)
  file(GLOB ${var} CONFIGURE_DEPENDS ${dir}/*.cpp)
endmacro()
