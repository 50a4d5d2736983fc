# The install step and the Debian package (`make package`, CPack's DEB
# generator). The suite finds its parts at fixed absolute paths, and those
# hold here whatever the prefix:
#   /etc/hvrad            the configuration and the databases (their paths in
#                         etc/hvrad.conf, the general database's built in)
#   /usr/local/bin        hvracmd, which hvracgi runs by that path (the box's
#                         own scripts that the suite runs lie there too)
#   HVRA_CGI_DIR          the web server's cgi-bin, served as /cgi-bin/ (the
#                         front end calls /cgi-bin/hvraws)
# The rest follows GNUInstallDirs under the prefix (/usr in the package):
# hvrad, the gateway daemons (started by the path their runner object holds)
# and the cloud agent in sbin, the serial tools in bin, the empty databases as
# the first start's templates in share/halvora.
#
# Two components: "suite" is the package; "firststart" puts the empty
# databases at their /etc/hvrad paths for a plain `cmake --install`, where in
# the package the postinst does it (cmake/package/postinst), so that neither
# an upgrade nor a second install ever replaces a box's databases.
include(GNUInstallDirs)

# Debian's web servers (lighttpd's 10-cgi.conf, Apache's serve-cgi-bin) serve
# /usr/lib/cgi-bin as /cgi-bin/.
set(HVRA_CGI_DIR /usr/lib/cgi-bin CACHE PATH "The web server's folder served as /cgi-bin/")
set(_hvra_conf_dir /etc/hvrad)
set(_hvra_client_dir /usr/local/bin)
set(_hvra_template_dir ${CMAKE_INSTALL_DATADIR}/halvora)

set(HVRA_INSTALLED_DAEMONS hvrad alarmbusd owngwd haipaneld huebridged lightlinkd qhnnet)
set(HVRA_INSTALLED_TOOLS ttyreader ttywriter)
set(HVRA_INSTALLED_CGIS hvraws hvracgi)
set(HVRA_INSTALLED_PROGRAMS ${HVRA_INSTALLED_DAEMONS} ${HVRA_INSTALLED_TOOLS} ${HVRA_INSTALLED_CGIS} hvracmd)

install(TARGETS ${HVRA_INSTALLED_DAEMONS} RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT suite)
install(TARGETS ${HVRA_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT suite)
install(TARGETS hvracmd RUNTIME DESTINATION ${_hvra_client_dir} COMPONENT suite)
install(TARGETS ${HVRA_INSTALLED_CGIS} RUNTIME DESTINATION ${HVRA_CGI_DIR} COMPONENT suite)

# The empty databases under the names the configuration gives them: kind of
# db/<kind>.sql, then the file name in /etc/hvrad.
set(_hvra_databases main Halvora.db  energyguard HalvoraQEG.db  track HalvoraTrack.db  general HalvoraGEN.db)
set(_hvra_db_files)
set(_hvra_db_names)
while(_hvra_databases)
  list(POP_FRONT _hvra_databases _kind _name)
  install(FILES ${HVRA_FIXTURE_DB_DIR}/${_kind}.db DESTINATION ${_hvra_template_dir} RENAME ${_name}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT suite)
  list(APPEND _hvra_db_files ${HVRA_FIXTURE_DB_DIR}/${_kind}.db)
  list(APPEND _hvra_db_names ${_name})
endwhile()

# Installs FROM as DIR/NAME unless that file exists: a file the installer
# edits, or one the suite writes, is never replaced by a later install. The
# package takes the configuration from here too (dpkg's conffile handling then
# keeps the installer's edits on an upgrade); DESTDIR counts as for install().
function(hvra_install_if_missing from dir name component)
  install(CODE "
    if(EXISTS \"\$ENV{DESTDIR}${dir}/${name}\")
      message(STATUS \"Kept (it exists): \$ENV{DESTDIR}${dir}/${name}\")
    else()
      file(INSTALL \"${from}\" DESTINATION \"${dir}\" RENAME \"${name}\"
           PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
    endif()" COMPONENT ${component})
endfunction()

hvra_install_if_missing(${PROJECT_SOURCE_DIR}/etc/hvrad.conf ${_hvra_conf_dir} hvrad.conf suite)
foreach(_file _name IN ZIP_LISTS _hvra_db_files _hvra_db_names)
  hvra_install_if_missing(${_file} ${_hvra_conf_dir} ${_name} firststart)
endforeach()

# What the package needs built; `make package` builds it before cpack.
add_custom_target(hvra_deliverables DEPENDS ${HVRA_INSTALLED_PROGRAMS} hvra_fixture_dbs)

# ---- The Debian package ----------------------------------------------------
# The architecture: the cross tree's (cmake/toolchain-*.cmake), else the host's.
if(HVRA_CROSS_DEBARCH)
  set(_hvra_debarch ${HVRA_CROSS_DEBARCH})
else()
  find_program(HVRA_DPKG dpkg)
  if(HVRA_DPKG)
    execute_process(COMMAND ${HVRA_DPKG} --print-architecture OUTPUT_VARIABLE _hvra_debarch
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Halvora developers <halvora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "building-automation supervisor for an embedded Linux box")
set(CPACK_PACKAGE_DESCRIPTION "hvrad with its database managers, core and bus gateways, the gateway daemons, \
the SOAP web service and the GET CGI, the command-line client, the cloud agent and the serial tools.")
# Absolute destinations (/etc/hvrad, /usr/local/bin, the cgi-bin) land in the
# package's root, not on the building machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL suite)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_NAME halvora)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_hvra_debarch})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Written out rather than by dpkg-shlibdeps, which cannot read a foreign
# architecture's programs on the building machine: the libraries the programs
# link (libeibclient comes with knxd-tools), the programs they run (knxd for
# the KNX line, the sqlite3 shell) and the web server of the two CGIs.
# openvpn serves the cloud agent's tunnel only.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6, libgcc-s1, libsqlite3-0, libssl3, libcurl4, libmariadb3, libgsoap-2.8.124, \
knxd, knxd-tools, sqlite3, lighttpd, passwd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openvpn")
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/conffiles ${PROJECT_BINARY_DIR}/package/conffiles COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/postinst ${PROJECT_BINARY_DIR}/package/postinst COPYONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/conffiles ${PROJECT_BINARY_DIR}/package/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
