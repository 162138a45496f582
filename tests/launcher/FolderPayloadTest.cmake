# FolderPayloadTest.cmake - the Windows build's folder packing (cmake/AbzFolderPayload.cmake), run
# with cmake -P by ctest: names holding shell characters are packed as they are, at the top level;
# files that would unpack to one name are refused when configuring, naming them, unless the same.
# Usage: cmake -DABZ_SOURCE_DIR=... -DWORK=... -P FolderPayloadTest.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")

function(make_folder folder)
  foreach(name IN LISTS ARGN)
    string(REPLACE "<sc>" ";" real "${name}")
    file(WRITE "${folder}/${real}" "${real}\n")
  endforeach()
endfunction()

# Configures and builds the packing project for FOLDER; RESULT gets the configure step's code,
# OUTPUT what it said.
function(pack folder build result output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${ABZ_SOURCE_DIR}/tests/launcher/folder-payload" -B "${build}"
                          -G Ninja "-DABZ_SOURCE_DIR=${ABZ_SOURCE_DIR}" "-DPAYLOAD_FOLDER=${folder}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(code EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --target folder-payload RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code EQUAL 0)
      message(FATAL_ERROR "packing ${folder} failed to build:\n${out}${err}")
    endif()
  endif()
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

# Names with '(', '&', a quote, ';', '$', backquotes and spaces, one in a folder.
make_folder("${WORK}/odd" "Setup.exe" "License (EN).rtf" "Tom & Jerry.txt" "it's.txt" "a<sc>b.txt"
            "$HOME and $(id).txt" "docs/Read me `now`.txt")
pack("${WORK}/odd" "${WORK}/odd-build" code said)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "folder with shell characters refused:\n${said}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${WORK}/odd-build/payload.zip" OUTPUT_VARIABLE listed
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE ";" "<sc>" listed "${listed}")
string(REPLACE "\n" ";" listed "${listed}")
list(FILTER listed EXCLUDE REGEX "/$|^$")
list(SORT listed)
set(expected "$HOME and $(id).txt" "License (EN).rtf" "Setup.exe" "Tom & Jerry.txt" "a<sc>b.txt" "docs/Read me `now`.txt"
             "it's.txt")
list(SORT expected)
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "packed names:\n  ${listed}\nexpected:\n  ${expected}")
endif()
message(STATUS "ok: names with ( & ' ; $ and spaces packed as they are")

# Two files that the launcher would unpack to one name: refused, both named; the same bytes pass.
make_folder("${WORK}/clash" "Setup.exe" "redist/setup.EXE" "docs/a.txt")
file(WRITE "${WORK}/clash/redist/setup.EXE" "a prerequisite\n")
pack("${WORK}/clash" "${WORK}/clash-build" code said)
string(REGEX REPLACE "[ \n]+" " " said "${said}")
if(code EQUAL 0 OR NOT said MATCHES "Setup.exe, redist/setup.EXE")
  message(FATAL_ERROR "colliding names not refused (code ${code}):\n${said}")
endif()
message(STATUS "ok: colliding names refused, both named")
make_folder("${WORK}/same" "Setup.exe" "x86/vcrt.dll" "x64/vcrt.dll")
file(WRITE "${WORK}/same/x86/vcrt.dll" "runtime\n")
file(WRITE "${WORK}/same/x64/vcrt.dll" "runtime\n")
pack("${WORK}/same" "${WORK}/same-build" code said)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the same file twice refused:\n${said}")
endif()
message(STATUS "ok: the same bytes under one name in two folders packed")
