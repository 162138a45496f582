# Win32Launcher.cmake - makes the launcher a Windows GUI program carrying its manifest and its
# setup package (RCDATA "RESNAME"). The package is the zip named by ABZ_PAYLOAD_ZIP, or, when that
# names a folder, a zip of the folder's contents made at build time (cmake/AbzFolderPayload.cmake:
# refused at configure time when the folder holds no Setup.exe in any letter case, as the launcher
# looks for it, or files the launcher would unpack to one name); when it is empty, a demo package
# (demo/DemoSetup.cpp as Setup.exe and a readme) is built with the launcher.
# The folder is packed by CMake's own archiver (cmake -E tar --format=zip): a cross build cannot
# run the zipkit it builds, and the host's tools are not part of the cross toolchain.
set(ABZ_PAYLOAD_ZIP "" CACHE PATH
    "Setup package embedded in the Windows launcher: a zip with Setup.exe at its root, or a folder holding Setup.exe")
option(ABZ_AUTOMATION_HOOKS "Record message boxes in the file named by ABZ_MESSAGE_LOG (test builds only)" OFF)

set(win32_dir ${CMAKE_CURRENT_SOURCE_DIR}/win32)
include(${PROJECT_SOURCE_DIR}/cmake/AbzFolderPayload.cmake)

if(ABZ_PAYLOAD_ZIP AND IS_DIRECTORY "${ABZ_PAYLOAD_ZIP}")
  abz_check_payload_folder("${ABZ_PAYLOAD_ZIP}")
  set(payload ${CMAKE_CURRENT_BINARY_DIR}/folder-payload.zip)
  abz_add_folder_payload(folder-payload "${ABZ_PAYLOAD_ZIP}" "${payload}")
  add_dependencies(launcher folder-payload)
elseif(ABZ_PAYLOAD_ZIP)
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
    COMMENT "Packing the demo setup package"
    VERBATIM)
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
# The shipped program carries no symbols: a release build is stripped when linked, so that it is
# signed as it is (scripts/sign-launcher.sh strips again, harmlessly, for other builds).
target_link_options(launcher PRIVATE "$<$<CONFIG:Release>:-s>")
if(ABZ_AUTOMATION_HOOKS)
  target_compile_definitions(ablauncher PRIVATE ABZ_AUTOMATION_HOOKS=1)
endif()
