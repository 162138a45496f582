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

# The vendor's names, version and icon, as Explorer's properties, the elevation prompt and the
# taskbar show them: set when the launcher is built (the payload is set then too).
set(ABZ_LAUNCHER_COMPANY "" CACHE STRING "Company name in the launcher's version information")
set(ABZ_LAUNCHER_PRODUCT_NAME "Installer" CACHE STRING "Product name in the launcher's version information")
set(ABZ_LAUNCHER_VERSION "1.0.0.0" CACHE STRING
    "File and product version of the launcher: one to four numbers from 0 to 65535, separated by dots")
set(ABZ_LAUNCHER_COPYRIGHT "" CACHE STRING "Copyright line in the launcher's version information")
set(ABZ_LAUNCHER_ICON "" CACHE FILEPATH "The launcher program's icon (.ico); none when empty")
if(NOT ABZ_LAUNCHER_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
  message(FATAL_ERROR "ABZ_LAUNCHER_VERSION must be one to four numbers separated by dots, not \"${ABZ_LAUNCHER_VERSION}\"")
endif()
string(REPLACE "." ";" version_parts "${ABZ_LAUNCHER_VERSION}")
foreach(part IN LISTS version_parts)
  if(part GREATER 65535)
    message(FATAL_ERROR "ABZ_LAUNCHER_VERSION: ${part} is above 65535")
  endif()
endforeach()
list(LENGTH version_parts version_count)
while(version_count LESS 4)
  list(APPEND version_parts 0)
  math(EXPR version_count "${version_count} + 1")
endwhile()
list(JOIN version_parts "," ABZ_RC_VERSION_COMMAS)
list(JOIN version_parts "." ABZ_RC_VERSION)
# A string of a resource script: backslashes and quotes doubled, as the resource compiler reads them.
function(abz_rc_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
abz_rc_string(ABZ_RC_COMPANY "${ABZ_LAUNCHER_COMPANY}")
abz_rc_string(ABZ_RC_PRODUCT "${ABZ_LAUNCHER_PRODUCT_NAME}")
abz_rc_string(ABZ_RC_DESCRIPTION "${ABZ_LAUNCHER_PRODUCT_NAME} setup")
abz_rc_string(ABZ_RC_COPYRIGHT "${ABZ_LAUNCHER_COPYRIGHT}")
set(rc_depends "${payload};${win32_dir}/launcher.manifest")
set(ABZ_RC_ICON "")
if(ABZ_LAUNCHER_ICON)
  if(NOT EXISTS "${ABZ_LAUNCHER_ICON}")
    message(FATAL_ERROR "ABZ_LAUNCHER_ICON names no file: ${ABZ_LAUNCHER_ICON}")
  endif()
  set(ABZ_RC_ICON "1 ICON \"${ABZ_LAUNCHER_ICON}\"")
  list(APPEND rc_depends "${ABZ_LAUNCHER_ICON}")
endif()

set(ABZ_RC_PAYLOAD ${payload})
set(ABZ_RC_MANIFEST ${win32_dir}/launcher.manifest)
configure_file(${win32_dir}/launcher.rc.in ${CMAKE_CURRENT_BINARY_DIR}/launcher.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/launcher.rc PROPERTIES OBJECT_DEPENDS "${rc_depends}")
target_sources(launcher PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/launcher.rc)
# Smaller stand-ins for the runtime's terminate handler, throw helpers and snprintf: linked into the
# program itself (not ablauncher), so that the linker never takes libstdc++'s and mingw's copies.
target_sources(launcher PRIVATE main/LeanRuntimeWin32.cpp main/LeanFormatWin32.cpp)
set_target_properties(launcher PROPERTIES WIN32_EXECUTABLE ON)
# The shipped program carries no symbols: a release build is stripped when linked, so that it is
# signed as it is (scripts/sign-launcher.sh strips again, harmlessly, for other builds).
target_link_options(launcher PRIVATE "$<$<CONFIG:Release>:-s>")
if(ABZ_AUTOMATION_HOOKS)
  target_compile_definitions(ablauncher PRIVATE ABZ_AUTOMATION_HOOKS=1)
endif()
