# special mode, firmware transfer, factory, profile write log, interlock output
add_library(vorn_client_service_procedures STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DialogFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogFactory.h
  ${CMAKE_CURRENT_LIST_DIR}/DialogFactory.ui
  ${CMAKE_CURRENT_LIST_DIR}/DialogInterlockOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogInterlockOut.h
  ${CMAKE_CURRENT_LIST_DIR}/DialogInterlockOut.ui
  ${CMAKE_CURRENT_LIST_DIR}/DialogSpecial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogSpecial.h
  ${CMAKE_CURRENT_LIST_DIR}/DialogSpecial.ui
  ${CMAKE_CURRENT_LIST_DIR}/DialogWriteProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogWriteProfile.h
  ${CMAKE_CURRENT_LIST_DIR}/DialogWriteProfile.ui
  ${CMAKE_CURRENT_LIST_DIR}/HexLineAddress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HexLineAddress.h)
target_include_directories(vorn_client_service_procedures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vorn_client_service_procedures PUBLIC vorn_desktop Qt5::Widgets PRIVATE vorn_client_device)

vorn_add_test(client_service_procedures_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/procedures/DialogFactoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/procedures/DialogInterlockOutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/procedures/DialogSpecialTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/procedures/DialogWriteProfileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/procedures/HexLineAddressTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/procedures/LoaderModule.h
  LIBS vorn_client_service_procedures vorn_desktop_testing)
target_include_directories(client_service_procedures_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/procedures)
