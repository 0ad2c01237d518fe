# The help collection vornOpcConfig.qhc (with its vornOpcConfig.qch), built by
# qhelpgenerator from the sources in this folder and put beside the program.
find_package(Qt5 COMPONENTS Help REQUIRED)
if(TARGET Qt5::qhelpgenerator)
  set(VORN_QHELPGENERATOR $<TARGET_FILE:Qt5::qhelpgenerator>)
else()
  find_program(VORN_QHELPGENERATOR_PROGRAM qhelpgenerator PATHS /usr/lib/qt5/bin)
  set(VORN_QHELPGENERATOR ${VORN_QHELPGENERATOR_PROGRAM})
endif()

if(NOT VORN_QHELPGENERATOR)
  message(FATAL_ERROR "qhelpgenerator not found (Debian: qttools5-dev-tools)")
endif()

set(help_sources vornOpcConfig.qhcp vornOpcConfig.qhp index.html)
set(help_stage ${CMAKE_CURRENT_BINARY_DIR}/help)
set(help_out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(help_inputs)
set(help_copies)
foreach(source IN LISTS help_sources)
  list(APPEND help_inputs ${CMAKE_CURRENT_LIST_DIR}/${source})
  list(APPEND help_copies COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/${source} ${help_stage}/${source})
endforeach()

add_custom_command(
  OUTPUT ${help_out}/vornOpcConfig.qhc ${help_out}/vornOpcConfig.qch
  COMMAND ${CMAKE_COMMAND} -E make_directory ${help_stage}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${help_stage}/vornOpcConfig.qhc ${help_stage}/vornOpcConfig.qch
  ${help_copies}
  COMMAND ${VORN_QHELPGENERATOR} ${help_stage}/vornOpcConfig.qhcp -o ${help_stage}/vornOpcConfig.qhc
  COMMAND ${CMAKE_COMMAND} -E copy ${help_stage}/vornOpcConfig.qhc ${help_stage}/vornOpcConfig.qch ${help_out}
  DEPENDS ${help_inputs}
  COMMENT "Building the help collection of vornOpcConfig"
  VERBATIM)
add_custom_target(vornOpcConfig_help ALL
  DEPENDS ${help_out}/vornOpcConfig.qhc ${help_out}/vornOpcConfig.qch)
add_dependencies(vornOpcConfig vornOpcConfig_help)
