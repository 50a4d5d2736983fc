# The install step and the Debian package (`make package`, CPack's DEB
# generator). The suite finds its parts at fixed absolute paths, and those
# hold here whatever the prefix:
#   /etc/hvrad            the configuration and the databases (HVRA_CONF_DIR
#                         and the file names of cmake/halvora.cmake)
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
set(_hvra_conf_dir ${HVRA_CONF_DIR})
set(_hvra_client_dir /usr/local/bin)
set(_hvra_template_dir ${CMAKE_INSTALL_DATADIR}/halvora)

set(HVRA_INSTALLED_DAEMONS hvrad alarmbusd owngwd haipaneld huebridged lightlinkd qhnnet)
# The admin's, run as root: the unit's stop.
set(HVRA_INSTALLED_ADMIN_TOOLS hvraswap)
set(HVRA_INSTALLED_TOOLS ttyreader ttywriter)
set(HVRA_INSTALLED_CGIS hvraws hvracgi)
set(HVRA_INSTALLED_PROGRAMS ${HVRA_INSTALLED_DAEMONS} ${HVRA_INSTALLED_ADMIN_TOOLS} ${HVRA_INSTALLED_TOOLS} ${HVRA_INSTALLED_CGIS} hvracmd)

install(TARGETS ${HVRA_INSTALLED_DAEMONS} ${HVRA_INSTALLED_ADMIN_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT suite)
install(TARGETS ${HVRA_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT suite)
install(TARGETS hvracmd RUNTIME DESTINATION ${_hvra_client_dir} COMPONENT suite)
install(TARGETS ${HVRA_INSTALLED_CGIS} RUNTIME DESTINATION ${HVRA_CGI_DIR} COMPONENT suite)

# The empty databases under the names the configuration gives them: kind of
# db/<kind>.sql, then the file name in /etc/hvrad.
set(_hvra_databases main ${HVRA_MAIN_DB_NAME}  energyguard ${HVRA_QEG_DB_NAME}  track ${HVRA_TRACK_DB_NAME}
                    general ${HVRA_GENERAL_DB_NAME})
set(_hvra_db_files)
set(_hvra_db_names)
while(_hvra_databases)
  list(POP_FRONT _hvra_databases _kind _name)
  # Schemas without a row of the box's: readable by all, where the copies
  # the suite fills are its own only.
  install(FILES ${HVRA_FIXTURE_DB_DIR}/${_kind}.db DESTINATION ${_hvra_template_dir} RENAME ${_name}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT suite)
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

# What a Debian package of a daemon carries beside the programs: the unit
# and the boot folders (bookworm's places), the copyright file, the changelog
# (gzip -9n, as dh_compress makes it), the README as the documentation
# (hvrad's banner points to it; its links into the source tree made plain
# paths) with the box's admin page, lintian's override for hvracmd.
set(_hvra_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/halvora)
set(HVRA_TMPFILES_DIR /usr/lib/tmpfiles.d)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/hvrad.service DESTINATION /lib/systemd/system
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT suite)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/tmpfiles.conf DESTINATION ${HVRA_TMPFILES_DIR} RENAME halvora.conf
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT suite)
# The box's admin page (doc/box.md) goes beside the README as box.md, and
# the README's link to it stays a link.
set(_hvra_doc_readme ${PROJECT_BINARY_DIR}/package/README.md)
set(_hvra_doc_box ${PROJECT_BINARY_DIR}/package/box.md)
add_custom_command(OUTPUT ${_hvra_doc_readme}
                   COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${_hvra_doc_readme}
                           -DSHIPPED=doc/box.md=box.md -P ${PROJECT_SOURCE_DIR}/cmake/package/doc-readme.cmake
                   DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/package/doc-readme.cmake
                           ${PROJECT_SOURCE_DIR}/cmake/package/write-if-changed.cmake VERBATIM)
add_custom_command(OUTPUT ${_hvra_doc_box}
                   COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/doc/box.md -DOUT=${_hvra_doc_box}
                           -DSHIPPED=../README.md=README.md -P ${PROJECT_SOURCE_DIR}/cmake/package/doc-readme.cmake
                   DEPENDS ${PROJECT_SOURCE_DIR}/doc/box.md ${PROJECT_SOURCE_DIR}/cmake/package/doc-readme.cmake
                           ${PROJECT_SOURCE_DIR}/cmake/package/write-if-changed.cmake VERBATIM)
add_custom_target(hvra_doc_readme ALL DEPENDS ${_hvra_doc_readme} ${_hvra_doc_box})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/copyright ${_hvra_doc_readme} ${_hvra_doc_box} DESTINATION ${_hvra_doc_dir}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT suite)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME halvora PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT suite)
# The changelog and the package's version, made again at every build: the
# version counts the tree's commits (cmake/package/version.cmake), so a
# commit made after the configure still gives its package a newer version.
set(_hvra_changelog ${PROJECT_BINARY_DIR}/package/changelog.gz)
set(HVRA_VERSION_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/package/version.cmake)
set(_hvra_version_args -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DUPSTREAM=${PROJECT_VERSION}
    -DCHANGELOG=${PROJECT_SOURCE_DIR}/cmake/package/changelog)
# In ALL: a plain `cmake --install` installs the changelog too.
add_custom_target(hvra_changelog ALL
                  COMMAND ${CMAKE_COMMAND} ${_hvra_version_args} -DOUT_DIR=${PROJECT_BINARY_DIR}/package -P ${HVRA_VERSION_SCRIPT}
                  BYPRODUCTS ${_hvra_changelog} ${PROJECT_BINARY_DIR}/package/version VERBATIM)
# A version with a Debian revision is a non-native package's: Debian names
# its changelog changelog.Debian.gz.
install(FILES ${_hvra_changelog} DESTINATION ${_hvra_doc_dir} RENAME changelog.Debian.gz
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT suite)

# What the package needs built; `make package` builds it before cpack.
add_custom_target(hvra_deliverables DEPENDS ${HVRA_INSTALLED_PROGRAMS} hvra_fixture_dbs hvra_changelog hvra_doc_readme)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(HVRA_PACKAGE_CONTACT "Halvora developers <developers@halvora.example>" CACHE STRING
    "The package's Maintainer field: the address that answers for the box's package")
set(CPACK_PACKAGE_CONTACT ${HVRA_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "building-automation supervisor for an embedded Linux box")
# The long description, in lines that dpkg shows as they stand.
set(CPACK_PACKAGE_DESCRIPTION "Halvora supervises a building's plant from a small Linux box: its\n\
knxd-served KNX line, alarm panels, ModBus devices, lights and bridges.\n\
.\n\
The package holds hvrad with its database managers, state-machine core and\n\
bus gateways, the gateway daemons, the SOAP web service and the GET CGI\n\
for the web front end, the command-line client, the cloud agent and the\n\
serial tools, with the systemd unit that starts them at boot.")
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
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, with the versions their symbols need,
# from dpkg-shlibdeps (for a cross tree, of the tree's architecture:
# cmake/package/cpack-options.cmake). Beside them what the suite runs or
# serves through: knxd for the KNX line (its tools carry libeibclient, which
# the cross trees take from a copy dpkg does not know), the sqlite3 shell,
# the web server of the two CGIs, adduser (Debian's way to make a system
# user, and deluser) and deb-systemd-helper (init-system-helpers) of the
# maintainer scripts; the rest they run is Essential.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "knxd, sqlite3, lighttpd, adduser, init-system-helpers (>= 1.54~)")
if(HVRA_CROSS_DEBARCH)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", knxd-tools")
endif()
# openvpn and sudo: the cloud agent's tunnel, which it starts through sudo.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openvpn, sudo")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package/cpack-options.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/cpack-options.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

# The maintainer scripts take the suite's places from here. The CGIs and the
# client hvracgi runs are installed as every program is; the postinst makes
# them set-group-id to the configuration's group (dpkg's overrides), which
# exists only once it ran.
set(HVRA_TEMPLATE_DIR /usr/${_hvra_template_dir})
set(HVRA_SETGID_PROGRAMS ${HVRA_CGI_DIR}/hvraws ${HVRA_CGI_DIR}/hvracgi ${_hvra_client_dir}/hvracmd)
list(JOIN HVRA_SETGID_PROGRAMS " " HVRA_SETGID_PROGRAMS)
set(HVRA_HVRAD_PATH /usr/${CMAKE_INSTALL_SBINDIR}/hvrad)
set(HVRA_HVRASWAP_PATH /usr/${CMAKE_INSTALL_SBINDIR}/hvraswap)
list(JOIN _hvra_db_names " " HVRA_DB_NAMES)
set(_hvra_control)
foreach(_script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/${_script} ${PROJECT_BINARY_DIR}/package/${_script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND _hvra_control ${PROJECT_BINARY_DIR}/package/${_script})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/conffiles ${PROJECT_BINARY_DIR}/package/conffiles COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/conffiles ${_hvra_control})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
