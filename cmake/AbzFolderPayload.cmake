# AbzFolderPayload.cmake - a setup folder packed as the launcher's payload: the checks made when
# configuring (a Setup.exe at the top, no two files the launcher would unpack to one name) and
# the build rule that packs the folder's contents with CMake's own archiver.
#
# A file name may hold anything the file system allows, ';' included, which CMake would take for
# a list separator: names are handled with ';' written as ${_abz_semicolon} and turned back only
# where a single quoted argument carries them.

set(_abz_semicolon "<abz-semicolon>")

# The files below FOLDER, relative to it, with ';' written as ${_abz_semicolon}. A listed piece
# that names nothing there is the start of a name that held ';', and is joined with the next.
function(_abz_folder_files folder out)
  file(GLOB_RECURSE pieces RELATIVE "${folder}" "${folder}/*")
  set(files "")
  set(current "")
  foreach(piece IN LISTS pieces)
    if(current STREQUAL "")
      set(current "${piece}")
    else()
      string(APPEND current "${_abz_semicolon}${piece}")
    endif()
    _abz_real_name("${current}" real)
    if(EXISTS "${folder}/${real}")
      list(APPEND files "${current}")
      set(current "")
    endif()
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# The real name of an entry kept with ${_abz_semicolon}; use it quoted only.
function(_abz_real_name name out)
  string(REPLACE "${_abz_semicolon}" ";" real "${name}")
  set(${out} "${real}" PARENT_SCOPE)
endfunction()

# Stops the configuration when FOLDER holds no Setup.exe at its top level (in any letter case, as
# the launcher looks for it), or when two of its files would be unpacked to the same file name
# (the launcher drops folders; letter case counts as Windows counts it) without being the same
# bytes: the launcher would refuse the package as damaged.
function(abz_check_payload_folder folder)
  _abz_folder_files("${folder}" files)
  set(has_setup OFF)
  set(flat_names "")
  foreach(file IN LISTS files)
    string(TOLOWER "${file}" lower)
    if(lower STREQUAL "setup.exe")
      set(has_setup ON)
    endif()
    get_filename_component(flat "${lower}" NAME)
    string(SHA1 key "${flat}")
    list(APPEND "_abz_group_${key}" "${file}")
    list(APPEND flat_names "${key}")
  endforeach()
  if(NOT has_setup)
    message(FATAL_ERROR "ABZ_PAYLOAD_ZIP: the folder ${folder} holds no Setup.exe at its top level: "
                        "nothing the launcher could start")
  endif()
  list(REMOVE_DUPLICATES flat_names)
  set(collisions "")
  foreach(key IN LISTS flat_names)
    list(LENGTH "_abz_group_${key}" count)
    if(count LESS 2)
      continue()
    endif()
    list(GET "_abz_group_${key}" 0 first)
    _abz_real_name("${first}" first_real)
    file(SHA256 "${folder}/${first_real}" first_hash)
    foreach(other IN LISTS "_abz_group_${key}")
      _abz_real_name("${other}" other_real)
      file(SHA256 "${folder}/${other_real}" other_hash)
      if(NOT other_hash STREQUAL first_hash)
        list(JOIN "_abz_group_${key}" ", " names)
        _abz_real_name("${names}" names)
        string(APPEND collisions "\n  ${names}")
        break()
      endif()
    endforeach()
  endforeach()
  if(NOT collisions STREQUAL "")
    message(FATAL_ERROR "ABZ_PAYLOAD_ZIP: in the folder ${folder} these files would be unpacked to the same "
                        "file name, which the launcher refuses:${collisions}")
  endif()
endfunction()

# Adds the custom target TARGET that packs the contents of FOLDER into the zip OUTPUT, names as
# they are (the command is VERBATIM: no shell sees them, so '(', '&', ';', '$', quotes and spaces
# are harmless). Rebuilt when a file of the folder changes (a file whose name holds ';' cannot be
# named in a dependency list, so a change to it alone is not seen; it is packed all the same).
function(abz_add_folder_payload target folder output)
  _abz_folder_files("${folder}" files)
  set(depends "")
  foreach(file IN LISTS files)
    if(NOT file MATCHES "${_abz_semicolon}")
      list(APPEND depends "${folder}/${file}")
    endif()
  endforeach()
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${output}"
    COMMAND "${CMAKE_COMMAND}" -E chdir "${folder}" "${CMAKE_COMMAND}" -E tar cf "${output}" --format=zip .
    DEPENDS ${depends}
    COMMENT "Packing the setup folder ${folder}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${output}")
endfunction()
