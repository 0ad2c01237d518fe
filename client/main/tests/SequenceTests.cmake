# The module profile file and the window's service sequences: profiles, the
# factory restore, automatic stepping, channel bounds, the test pattern and
# base addresses.
add_library(vorn_client_main_loopback STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/LoopbackModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/LoopbackModule.h)
target_link_libraries(vorn_client_main_loopback PUBLIC vorn_client_main_fakes)
set_target_properties(vorn_client_main_loopback PROPERTIES AUTOMOC ON)

vorn_add_test(client_main_sequences_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AutomaticSteppingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BoundsPatternAddressTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DelayTimeOfDayTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FactoryRestoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProfileFileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProfileSequenceTest.cpp
  LIBS vorn_client_main_loopback vorn_client_service_procedures vorn_client_service_monitoring
    vorn_desktop_testing Qt5::Test)

# A profile from one module of the simulator written into another, through the server.
vorn_add_test(client_main_profile_integration_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProfileOnServerTest.cpp
  LIBS vorn_client_main_fakes vorn_client_service_procedures vorn_integration_support
    vorn_desktop_testing Qt5::Test
  LABELS integration)
add_dependencies(client_main_profile_integration_test vornOPCServer vornsim OPCbind vornpcan3)
