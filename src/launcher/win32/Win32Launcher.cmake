# Win32Launcher.cmake - makes the launcher a Windows GUI program carrying its manifest and its
# setup package (RCDATA "RESNAME"). The package is the zip named by ABZ_PAYLOAD_ZIP; when that is
# empty, a demo package (demo/DemoSetup.cpp as Setup.exe and a readme) is built with the launcher.
set(ABZ_PAYLOAD_ZIP "" CACHE FILEPATH "Setup package (a zip with Setup.exe at its root) embedded in the Windows launcher")
option(ABZ_AUTOMATION_HOOKS "Record message boxes in the file named by ABZ_MESSAGE_LOG (test builds only)" OFF)

set(win32_dir ${CMAKE_CURRENT_SOURCE_DIR}/win32)

if(ABZ_PAYLOAD_ZIP)
  set(payload ${ABZ_PAYLOAD_ZIP})
else()
  add_executable(demo-setup ${win32_dir}/demo/DemoSetup.cpp)
  set_target_properties(demo-setup PROPERTIES OUTPUT_NAME DemoSetup)
  abz_warnings(demo-setup)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/demo-payload)
  set(payload ${CMAKE_CURRENT_BINARY_DIR}/demo-payload.zip)
  add_custom_command(OUTPUT ${payload}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:demo-setup> ${stage}/Setup.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${win32_dir}/demo/readme.txt ${stage}/readme.txt
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${payload} --format=zip Setup.exe readme.txt
    DEPENDS demo-setup ${win32_dir}/demo/readme.txt
    COMMENT "Packing the demo setup package")
  add_custom_target(demo-payload DEPENDS ${payload})
  add_dependencies(launcher demo-payload)
endif()

set(ABZ_RC_PAYLOAD ${payload})
set(ABZ_RC_MANIFEST ${win32_dir}/launcher.manifest)
configure_file(${win32_dir}/launcher.rc.in ${CMAKE_CURRENT_BINARY_DIR}/launcher.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/launcher.rc PROPERTIES
  OBJECT_DEPENDS "${payload};${win32_dir}/launcher.manifest")
target_sources(launcher PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/launcher.rc)
set_target_properties(launcher PROPERTIES WIN32_EXECUTABLE ON)
if(ABZ_AUTOMATION_HOOKS)
  target_compile_definitions(ablauncher PRIVATE ABZ_AUTOMATION_HOOKS=1)
endif()
