# AbzInstall.cmake - what `cmake --install` puts in place: the static libraries that abzip::abzip
# needs, the public headers (include/abzip/ only; nothing of src/), the CMake package
# (find_package(abzip) -> abzip::abzip, which carries the link order of the libraries below it and
# their external libraries) and the pkg-config file abzip.pc.
include(CMakePackageConfigHelpers)

set(abz_installed_libraries abplatform abarchive abinflate abmethods abzip abremote abzip_api)
if(TARGET abwriter)
  list(APPEND abz_installed_libraries abwriter)
  set_target_properties(abwriter PROPERTIES EXPORT_NAME writer)
endif()
# Names inside the package: abzip::abzip is the public library, the others the engine beneath it.
set_target_properties(abplatform PROPERTIES EXPORT_NAME platform)
set_target_properties(abarchive PROPERTIES EXPORT_NAME archive)
set_target_properties(abinflate PROPERTIES EXPORT_NAME inflate)
set_target_properties(abmethods PROPERTIES EXPORT_NAME methods)
set_target_properties(abzip PROPERTIES EXPORT_NAME zip)
set_target_properties(abremote PROPERTIES EXPORT_NAME remote)
set_target_properties(abzip_api PROPERTIES EXPORT_NAME abzip)

set(abz_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/abzip)
install(TARGETS ${abz_installed_libraries} EXPORT abzipTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/abzip DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/abzip/config.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/abzip)
install(EXPORT abzipTargets NAMESPACE abzip:: DESTINATION ${abz_cmake_dir})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/abzipConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/abzipConfig.cmake INSTALL_DESTINATION ${abz_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/abzipConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/abzipConfig.cmake ${PROJECT_BINARY_DIR}/abzipConfigVersion.cmake
        DESTINATION ${abz_cmake_dir})

# pkg-config: our libraries in link order; the external ones are private (static linking asks
# for them with --static). libbz2 ships no .pc file, so it is named by its -l flag.
set(abz_pc_libs "-labzip_api -labremote -labzip -labmethods -labinflate -labarchive -labplatform")
if(TARGET abwriter)
  set(abz_pc_libs "-labzip_api -labremote -labwriter -labzip -labmethods -labinflate -labarchive -labplatform")
endif()
set(abz_pc_libs_private "")
set(abz_pc_requires_private "")
if(ABZ_LIBRARY_METHODS)
  set(abz_pc_libs_private "-lbz2")
  set(abz_pc_requires_private "liblzma libzstd libcrypto")
endif()
if(TARGET abwriter)
  string(APPEND abz_pc_requires_private " libdeflate zlib")
endif()
if(ABZ_HTTP)
  # By its -l flag too: Debian's libcurl.pc lists, for --static, the static libraries of every
  # protocol it was built with (ssh2, ldap, rtmp...), which no -dev package set brings; the shared
  # libcurl carries them itself.
  string(APPEND abz_pc_libs_private " -lcurl")
endif()
# The prefix is found from the .pc file's own place, so the installed tree can be moved.
file(RELATIVE_PATH abz_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" abz_pc_to_prefix "${abz_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/abzip.pc.in ${PROJECT_BINARY_DIR}/abzip.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/abzip.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
