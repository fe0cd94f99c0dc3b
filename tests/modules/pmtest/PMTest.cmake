# A module library built on the project module, and the integration test
# that loads it through Registry.inf with fakes of the configuration.
qrv_add_module(PMTest TEST SOURCES ${CMAKE_CURRENT_LIST_DIR}/mPMTest.cpp LINK QrvRTL)
target_include_directories(PMTest_obj PUBLIC ${CMAKE_CURRENT_LIST_DIR})

# How the tests of every module library start a project module: compiled
# once for all of them, with the test programs' flags.
add_library(pmtest_binding OBJECT ${CMAKE_CURRENT_LIST_DIR}/PMTestBinding.cpp)
qrv_test_program(pmtest_binding)
target_include_directories(pmtest_binding PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pmtest_binding PUBLIC QrvRTL GTest::gtest GTest::gmock)

qrv_add_gtest_part(modules_integration_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProjectModuleLoad_test.cpp
                   LINK pmtest_binding QrvRTL
                   INCLUDE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/modules/integration
                   DEPENDS PMTest qrvregsvr LABELS integration)
