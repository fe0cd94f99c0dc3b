# The throwaway PostgreSQL cluster of the tests and the test programs that
# need it; included by every folder whose tests reach the cluster.
include_guard(GLOBAL)
find_package(PostgreSQL REQUIRED)

# The throwaway cluster of the tests: one per build folder, started by a
# setup test and stopped by a cleanup test that CTest runs even when tests
# fail. Tests that need it require the fixture QrvPGCluster.
set(QRV_PG_STATE ${CMAKE_BINARY_DIR}/pgtest)
set(QRV_PG_CLUSTER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pg-cluster.sh)
add_test(NAME PGCluster.Start COMMAND bash ${QRV_PG_CLUSTER_SCRIPT} start ${QRV_PG_STATE})
add_test(NAME PGCluster.Stop COMMAND bash ${QRV_PG_CLUSTER_SCRIPT} stop ${QRV_PG_STATE})
set_tests_properties(PGCluster.Start PROPERTIES FIXTURES_SETUP QrvPGCluster LABELS integration TIMEOUT 180)
set_tests_properties(PGCluster.Stop PROPERTIES FIXTURES_CLEANUP QrvPGCluster LABELS integration)

# Test support shared by the test programs that reach the cluster.
add_library(qrv_pgtest OBJECT ${CMAKE_CURRENT_LIST_DIR}/support/PGTestCluster.cpp)
qrv_system_target(qrv_pgtest)
target_include_directories(qrv_pgtest PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qrv_pgtest PUBLIC QrvPlatform GTest::gtest PostgreSQL::PostgreSQL)
target_compile_definitions(qrv_pgtest PRIVATE QRV_PG_CLUSTER_FILE="${QRV_PG_STATE}/cluster.env")

# qrv_pg_gtest(target SOURCES ... LINK ... [FIXTURES ...]): a test program
# whose tests need the cluster (and the other fixtures named); run like the
# programs of qrv_add_gtest (one CTest test per program, or per case with
# QRV_TEST_CASES).
function(qrv_pg_gtest target)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;FIXTURES" ${ARGN})
  set(fixtures QrvPGCluster ${A_FIXTURES})
  add_executable(${target} ${A_SOURCES} $<TARGET_OBJECTS:qrv_pgtest>)
  qrv_test_program(${target})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/adapters/pg/tests/support)
  target_link_libraries(${target} PRIVATE qrv_testmain ${A_LINK} PostgreSQL::PostgreSQL GTest::gtest GTest::gmock
                        Threads::Threads)
  if(QRV_TEST_CASES)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS integration TIMEOUT 300 FIXTURES_REQUIRED "${fixtures}"
                         WORKING_DIRECTORY ${QRV_BIN_DIR})
  else()
    add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${QRV_BIN_DIR})
    set_tests_properties(${target} PROPERTIES LABELS integration TIMEOUT 1200
                         FIXTURES_REQUIRED "${fixtures}")
  endif()
endfunction()

