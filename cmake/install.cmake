# Install rules: both libraries (shared and static) with their headers, a
# CMake package (find_package(zvrpak CONFIG) gives zvrpak::zvrpak,
# zvrpak::zvrpak_static, zvrpak::decode and zvrpak::decode_static) and a
# pkg-config file for each library (zvrpak, zvrpak_decode).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZV_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zvrpak)

foreach(target zvrpak zvrpak_static zvrpak_decode_shared zvrpak_decode)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
set_target_properties(zvrpak_decode_shared PROPERTIES EXPORT_NAME decode)
set_target_properties(zvrpak_decode PROPERTIES EXPORT_NAME decode_static)

install(TARGETS zvrpak zvrpak_static zvrpak_decode_shared zvrpak_decode
        EXPORT zvrpakTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/zvrpak.h include/zvrpak_bound.h include/zvrpak_decode.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT zvrpakTargets NAMESPACE zvrpak:: DESTINATION ${ZV_CMAKE_PACKAGE_DIR})
configure_package_config_file(cmake/zvrpakConfig.cmake.in ${PROJECT_BINARY_DIR}/zvrpakConfig.cmake
                              INSTALL_DESTINATION ${ZV_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zvrpakConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zvrpakConfig.cmake ${PROJECT_BINARY_DIR}/zvrpakConfigVersion.cmake
        DESTINATION ${ZV_CMAKE_PACKAGE_DIR})

# The .pc files find the prefix from their own place, so an installed tree
# can be moved (and installed with cmake --install --prefix).
set(ZV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZV_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZV_PC_PREFIX "\${pcfiledir}/${ZV_PC_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ZV_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ZV_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
foreach(pc zvrpak zvrpak_decode)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${ZV_PKGCONFIG_DIR})
endforeach()
