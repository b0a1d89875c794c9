# Installation into the places CUPS, D-Bus and man look, and the Debian package (cpack -G DEB).

# One prefix for everything: CUPS finds filters and PPDs only under /usr, so the tool, the
# manual pages and the documentation go there too, as in the package. A prefix given on the
# command line still wins for the relative destinations.
# (A build tree configured before this rule has the old default, /usr/local, in its cache.)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR
   (NOT DEFINED TAV_INSTALL_PREFIX_CHECKED AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local"))
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
set(TAV_INSTALL_PREFIX_CHECKED ON CACHE INTERNAL "")
include(GNUInstallDirs)

# Installing and packaging take the tree as built: neither "make install" nor cpack (whose
# preinstall step would otherwise rebuild, even under a running test suite) builds anything.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE TAV_CUPS_SERVERBIN
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE TAV_CUPS_CONFIG_RESULT)
if(NOT TAV_CUPS_CONFIG_RESULT EQUAL 0 OR NOT TAV_CUPS_SERVERBIN)
  set(TAV_CUPS_SERVERBIN /usr/lib/cups)
endif()
execute_process(COMMAND cups-config --datadir OUTPUT_VARIABLE TAV_CUPS_DATADIR
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE TAV_CUPS_CONFIG_RESULT)
if(NOT TAV_CUPS_CONFIG_RESULT EQUAL 0 OR NOT TAV_CUPS_DATADIR)
  set(TAV_CUPS_DATADIR /usr/share/cups)
endif()
set(TAV_FILTER_DIR ${TAV_CUPS_SERVERBIN}/filter CACHE PATH "Directory of the CUPS filters")
# The scheduler's own model directory, and only it: PPDs there get the short names
# "tavolen/MODEL.ppd" that lpadmin -m takes, and a second way to them (a link from or into
# /usr/share/ppd) would make every "lpinfo -m" log a loop.
set(TAV_MODEL_DIR ${TAV_CUPS_DATADIR}/model/tavolen CACHE PATH "Directory of the shipped PPDs")
set(TAV_DBUS_POLICY_DIR /usr/share/dbus-1/system.d CACHE PATH "System bus policy directory")
set(TAV_SYSCONF_DIR /etc/tavolen CACHE PATH "Directory of the credential settings file")
set(TAV_DATA_DIR /usr/share/tavolen CACHE PATH "Printer option file root")
# Debian 12 keeps systemd units under /lib (usrmerge moratorium); lintian wants them there.
set(TAV_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Directory of systemd units")
set(TAV_PACKAGE_NAME tavolen-printer-driver)
# The printer application reads the models' PPDs where they are installed.
if(TARGET tavapp)
  target_compile_definitions(tavapp PRIVATE TAV_PPD_DIR="${TAV_MODEL_DIR}")
endif()
set(TAV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${TAV_PACKAGE_NAME})

# Manual pages and the changelog compressed as Debian wants them; gzip -n keeps no name or
# time stamp, so a rebuild gives the same bytes.
set(TAV_GZIP_SOURCES man/tavfilter.8 man/tavfilter_pcl.8 man/tavcredentials.8 man/tavolen-printer-app.8
                     man/tavolen-options.5
                     man/tavolen-credentials.conf.5 packaging/changelog README.md)
set(TAV_GZIP_FILES)
foreach(source ${TAV_GZIP_SOURCES})
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
                     COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/${source} ${output}
                     DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND TAV_GZIP_FILES ${output})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${TAV_GZIP_FILES})
set(TAV_GZ ${CMAKE_BINARY_DIR}/compressed)

# Relocations resolved at start and then read-only, as Debian builds its own programs.
foreach(program tavfilter tavfilter_pcl tavcredentials tavolen-printer-app)
  if(TARGET ${program})
    target_link_options(${program} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endforeach()

# Filters run as CUPS's filter user: owned by root, not writable by anyone else.
set(TAV_PROGRAM_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                            WORLD_READ WORLD_EXECUTE)
install(TARGETS tavfilter DESTINATION ${TAV_FILTER_DIR} PERMISSIONS ${TAV_PROGRAM_PERMISSIONS}
        COMPONENT runtime)
if(TARGET tavfilter_pcl)
  install(TARGETS tavfilter_pcl DESTINATION ${TAV_FILTER_DIR} PERMISSIONS ${TAV_PROGRAM_PERMISSIONS}
          COMPONENT runtime)
endif()
install(TARGETS tavcredentials DESTINATION ${CMAKE_INSTALL_SBINDIR} PERMISSIONS ${TAV_PROGRAM_PERMISSIONS}
        COMPONENT runtime)
if(TARGET tavolen-printer-app)
  install(TARGETS tavolen-printer-app DESTINATION ${CMAKE_INSTALL_SBINDIR} PERMISSIONS ${TAV_PROGRAM_PERMISSIONS}
          COMPONENT runtime)
  install(FILES ${TAV_GZ}/tavolen-printer-app.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT runtime)
  # Installed, not enabled: a driver package opens no network service of its own accord.
  install(FILES ${CMAKE_SOURCE_DIR}/config/tavolen-printer-app.service DESTINATION ${TAV_SYSTEMD_UNIT_DIR}
          COMPONENT runtime)
endif()
install(FILES ${TAV_PPD_FILES} DESTINATION ${TAV_MODEL_DIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/config/com.tavolen.filter.conf DESTINATION ${TAV_DBUS_POLICY_DIR}
        COMPONENT runtime)
# The option root; no key material is shipped (each site makes its own, below and in postinst).
install(DIRECTORY DESTINATION ${TAV_DATA_DIR} COMPONENT runtime)
install(FILES ${TAV_GZ}/tavfilter.8.gz ${TAV_GZ}/tavfilter_pcl.8.gz ${TAV_GZ}/tavcredentials.8.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT runtime)
install(FILES ${TAV_GZ}/tavolen-options.5.gz ${TAV_GZ}/tavolen-credentials.conf.5.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT runtime)
# The README is the administrator's guide (set-up, option files, policy, the printer application).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${TAV_GZ}/changelog.gz ${TAV_GZ}/README.md.gz
        DESTINATION ${TAV_DOC_DIR} COMPONENT runtime)

# cmake --install: the site's own keys, made by the tool just installed, never over an existing
# file (it holds the keys of every stored credential). The package does the same from its
# postinst, so this component stays out of it. The file is not in the install manifest: like a
# package's configuration, it outlives an uninstall.
install(CODE "
  set(conf \"\$ENV{DESTDIR}${TAV_SYSCONF_DIR}/credentials.conf\")
  if(EXISTS \"\${conf}\" OR IS_SYMLINK \"\${conf}\")
    message(STATUS \"Keeping: \${conf}\")
  else()
    execute_process(COMMAND \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_SBINDIR}/tavcredentials\" --settings \"\${conf}\" init
                    RESULT_VARIABLE init_result)
    if(NOT init_result EQUAL 0)
      message(FATAL_ERROR \"Could not write the site keys to \${conf}\")
    endif()
  endif()" COMPONENT siteconfig)

# make uninstall / cmake --build . --target uninstall: removes what install_manifest.txt lists.
configure_file(${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake.in ${CMAKE_BINARY_DIR}/cmake_uninstall.cmake @ONLY)
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/cmake_uninstall.cmake VERBATIM)

set(CPACK_PACKAGE_NAME ${TAV_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Tavolen")
set(CPACK_PACKAGE_CONTACT "Tavolen driver maintainers <driver@tavolen.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0.1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CUPS filters and PPDs for Tavolen printers")
# The extended description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The PostScript filter tavfilter and the raster filter tavfilter_pcl
turn print jobs into the printer-ready streams of Tavolen office printers and
multifunction devices, with watermarks, cover and inserted sheets, private
print, job accounting and finishing, and can consult a print-policy server
before printing.

tavcredentials manages the site keys of the stored credentials and the values
stored with them.

tavolen-printer-app presents the same models as driverless IPP Everywhere
printers, with the same filters' code running inside it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL runtime)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debug information stays out of the package.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcrypto, libcurl and libdbus-1 are opened at run time (dlopen), so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "cups, cups-client, cups-filters, ghostscript, dbus, libssl3, libcurl4, libdbus-1-3")
# The printer application converts PDF with poppler's pdftops when it is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "poppler-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/preinst ${CMAKE_SOURCE_DIR}/packaging/postinst
                                       ${CMAKE_SOURCE_DIR}/packaging/prerm ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
