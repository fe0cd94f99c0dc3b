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

function(qrv_system_target target)
  target_compile_options(${target} PRIVATE ${QRV_SYSTEM_FLAGS})
  if(QRV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(QRV_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# qrv_add_library(Name [SHARED|STATIC|OBJECT] SOURCES ... [LINK ...] [INCLUDE ...])
function(qrv_add_library name)
  cmake_parse_arguments(A "SHARED;STATIC;OBJECT" "" "SOURCES;LINK;INCLUDE" ${ARGN})
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  elseif(A_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  qrv_system_target(${name})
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

# qrv_add_module(Name SOURCES ... [LINK ...]): a module library Name.so whose
# sources sit in the OBJECT library Name_obj, so its tests can use them too.
function(qrv_add_module name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name}_obj OBJECT ${A_SOURCES})
  qrv_system_target(${name}_obj)
  set_target_properties(${name}_obj PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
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
  set_property(GLOBAL APPEND PROPERTY QRV_MODULES ${name})
endfunction()

# qrv_add_gtest(target SOURCES ... [LINK ...] [LABELS ...]): one test
# executable per folder; tests are discovered when ctest runs, never at build.
function(qrv_add_gtest target)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  qrv_system_target(${target})
  target_link_libraries(${target} PRIVATE qrv_testmain ${A_LINK} GTest::gtest GTest::gmock Threads::Threads)
  set(extra)
  if("integration" IN_LIST A_LABELS)
    # Integration tests find the module libraries through Registry.inf,
    # which the registration fixture writes first.
    set(extra FIXTURES_REQUIRED QrvModuleRegistry)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${A_LABELS}" TIMEOUT 300 ${extra}
                       WORKING_DIRECTORY ${QRV_BIN_DIR})
endfunction()

# All *.cpp of a folder, re-globbed when files are added.
macro(qrv_glob var dir)
  file(GLOB ${var} CONFIGURE_DEPENDS ${dir}/*.cpp)
endmacro()
