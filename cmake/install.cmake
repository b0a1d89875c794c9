# Installation into the places CUPS, D-Bus and man look, and the Debian package (cpack -G DEB).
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
set(TAV_PPD_INSTALL_DIR /usr/share/ppd/tavolen CACHE PATH "Directory of the shipped PPDs")
set(TAV_DBUS_POLICY_DIR /usr/share/dbus-1/system.d CACHE PATH "System bus policy directory")
set(TAV_SYSCONF_DIR /etc/tavolen CACHE PATH "Directory of the credential settings file")
set(TAV_DATA_DIR /usr/share/tavolen CACHE PATH "Printer option file root")

# Filters run as CUPS's filter user: owned by root, not writable by anyone else.
set(TAV_PROGRAM_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                            WORLD_READ WORLD_EXECUTE)
install(TARGETS tavfilter DESTINATION ${TAV_FILTER_DIR} PERMISSIONS ${TAV_PROGRAM_PERMISSIONS}
        COMPONENT runtime)
if(TARGET tavfilter_pcl)
  install(TARGETS tavfilter_pcl DESTINATION ${TAV_FILTER_DIR} PERMISSIONS ${TAV_PROGRAM_PERMISSIONS}
          COMPONENT runtime)
endif()
install(TARGETS tavcredentials DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT runtime)
install(FILES ${TAV_PPD_FILES} DESTINATION ${TAV_PPD_INSTALL_DIR} COMPONENT runtime)
# The scheduler names PPDs under /usr/share/ppd "lsb/usr/..."; a link from its model directory
# gives them the short names "tavolen/MODEL.ppd" that lpadmin -m takes.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${TAV_CUPS_DATADIR}/model\")
  file(CREATE_LINK ${TAV_PPD_INSTALL_DIR} \"\$ENV{DESTDIR}${TAV_CUPS_DATADIR}/model/tavolen\" SYMBOLIC)
  message(STATUS \"Linking: \$ENV{DESTDIR}${TAV_CUPS_DATADIR}/model/tavolen\")" COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/config/com.tavolen.filter.conf DESTINATION ${TAV_DBUS_POLICY_DIR}
        COMPONENT runtime)
# The pristine settings, from which the package creates /etc/tavolen/credentials.conf.
install(FILES ${CMAKE_SOURCE_DIR}/config/credentials.conf DESTINATION ${TAV_DATA_DIR}/defaults
        COMPONENT runtime)
install(DIRECTORY DESTINATION ${TAV_DATA_DIR} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/man/tavfilter.8 ${CMAKE_SOURCE_DIR}/man/tavfilter_pcl.8
              ${CMAKE_SOURCE_DIR}/man/tavcredentials.8
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/man/tavolen-options.5 ${CMAKE_SOURCE_DIR}/man/tavolen-credentials.conf.5
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT runtime)

# cmake --install: the credential settings, readable by the filters' group only, and never
# over an existing file (it holds the keys of every stored credential). The package does the
# same from its postinst, so this component stays out of it.
install(CODE "
  set(conf \"\$ENV{DESTDIR}${TAV_SYSCONF_DIR}/credentials.conf\")
  if(EXISTS \"\${conf}\")
    message(STATUS \"Keeping: \${conf}\")
  else()
    # file(INSTALL) adds DESTDIR itself.
    file(INSTALL \"${CMAKE_SOURCE_DIR}/config/credentials.conf\"
         DESTINATION \"${TAV_SYSCONF_DIR}\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
    execute_process(COMMAND chgrp lp \"\${conf}\" RESULT_VARIABLE chgrp_result ERROR_QUIET)
    if(NOT chgrp_result EQUAL 0)
      message(WARNING \"Could not give \${conf} to group lp; the filters may not read it.\")
    endif()
  endif()" COMPONENT siteconfig)

set(CPACK_PACKAGE_NAME tavolen-printer-driver)
set(CPACK_PACKAGE_VENDOR "Tavolen")
set(CPACK_PACKAGE_CONTACT "Tavolen driver maintainers <driver@tavolen.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CUPS filters and PPDs for Tavolen printers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL runtime)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcrypto, libcurl and libdbus-1 are opened at run time (dlopen), so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "cups, cups-filters, ghostscript, dbus, libssl3, libcurl4, libdbus-1-3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst
                                       ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
