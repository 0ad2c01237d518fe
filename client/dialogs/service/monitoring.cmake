# Monitoring and control dialogs: statistics with the measurement file, system
# overview, automatic control, crates, set current, display settings, and the
# script console (the script thread is in client/script).
set(_monitoring_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(vorn_client_service_monitoring STATIC
  ${_monitoring_dir}/DialogStatistic.cpp ${_monitoring_dir}/DialogStatistic.h ${_monitoring_dir}/DialogStatistic.ui
  ${_monitoring_dir}/DialogOverview.cpp ${_monitoring_dir}/DialogOverview.h ${_monitoring_dir}/DialogOverview.ui
  ${_monitoring_dir}/DialogAutomatic.cpp ${_monitoring_dir}/DialogAutomatic.h ${_monitoring_dir}/DialogAutomatic.ui
  ${_monitoring_dir}/DialogCrate.cpp ${_monitoring_dir}/DialogCrate.h ${_monitoring_dir}/DialogCrate.ui
  ${_monitoring_dir}/DialogSetCurrent.cpp ${_monitoring_dir}/DialogSetCurrent.h ${_monitoring_dir}/DialogSetCurrent.ui
  ${_monitoring_dir}/DialogSettings.cpp ${_monitoring_dir}/DialogSettings.h ${_monitoring_dir}/DialogSettings.ui
  ${_monitoring_dir}/DialogScriptConsole.cpp ${_monitoring_dir}/DialogScriptConsole.h)
target_include_directories(vorn_client_service_monitoring PUBLIC ${_monitoring_dir})
target_link_libraries(vorn_client_service_monitoring
  PUBLIC vorn_desktop vorn_client_device Qt5::Widgets PRIVATE vorn_client_script)

vorn_add_test(client_service_monitoring_test
  SOURCES
    ${_monitoring_dir}/tests/monitoring/DialogStatisticTest.cpp
    ${_monitoring_dir}/tests/monitoring/DialogOverviewTest.cpp
    ${_monitoring_dir}/tests/monitoring/DialogAutomaticTest.cpp
    ${_monitoring_dir}/tests/monitoring/DialogCrateTest.cpp
    ${_monitoring_dir}/tests/monitoring/DialogSetCurrentTest.cpp
    ${_monitoring_dir}/tests/monitoring/DialogSettingsTest.cpp
  LIBS vorn_client_service_monitoring vorn_desktop_testing)
