# A module library built on the project module, and the integration test
# that loads it through Registry.inf with fakes of the configuration.
qrv_add_module(PMTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/mPMTest.cpp LINK QrvRTL)
target_include_directories(PMTest_obj PUBLIC ${CMAKE_CURRENT_LIST_DIR})

qrv_add_gtest(pmtest_integration_test
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProjectModuleLoad_test.cpp ${CMAKE_CURRENT_LIST_DIR}/PMTestBinding.cpp
              LINK QrvRTL LABELS integration)
target_include_directories(pmtest_integration_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                           ${CMAKE_SOURCE_DIR}/tests/modules/integration)
add_dependencies(pmtest_integration_test PMTest qrvregsvr)
