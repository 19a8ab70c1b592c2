# Installing and packaging: the three programs, their manual pages, the desktop entry and
# icon, and a Debian package built with CPack (cmake --build build --target package).
# Tests and benchmarks have no install rules and stay out of the package.

include(GNUInstallDirs)

# Directories the package creates are rwxr-xr-x whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS tarvik tarvik-run fpsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop entry and the AppStream description share one id, in reverse-DNS form as
# software centres expect; the description's release is the project's version, dated by
# the changelog's first entry.
set(TARVIK_APP_ID example.vorska.tarvik)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${TARVIK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog TARVIK_CHANGELOG_DATE
     REGEX "^ -- .*  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]+" LIMIT_COUNT 1)
if(NOT TARVIK_CHANGELOG_DATE MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+)")
    message(FATAL_ERROR "packaging/changelog: no date in its first entry")
endif()
set(TARVIK_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND TARVIK_MONTHS "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1")
math(EXPR day "${CMAKE_MATCH_1}")
if(month LESS 10)
    set(month "0${month}")
endif()
if(day LESS 10)
    set(day "0${day}")
endif()
set(TARVIK_RELEASE_DATE "${CMAKE_MATCH_3}-${month}-${day}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/${TARVIK_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${TARVIK_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${TARVIK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarvik.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages, made from each program's --help and --version by help2man, so that they
# say what the programs say. Builds for the sanitizers and the fuzzer make none: they are
# not packaged, and running their programs at build time would only slow them down.
set(TARVIK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tarvik)
find_program(TARVIK_HELP2MAN help2man)
find_program(TARVIK_GZIP gzip)
if(TARVIK_SANITIZE OR TARVIK_FUZZ)
    set(TARVIK_MAN_PAGES OFF)
elseif(NOT TARVIK_HELP2MAN OR NOT TARVIK_GZIP)
    message(STATUS "help2man or gzip not found: no manual pages (apt-get install help2man)")
    set(TARVIK_MAN_PAGES OFF)
else()
    set(TARVIK_MAN_PAGES ON)
endif()
if(TARVIK_MAN_PAGES)
    set(man_dir ${CMAKE_BINARY_DIR}/man)
    file(MAKE_DIRECTORY ${man_dir})
    set(man_pages)
    foreach(entry
            "tarvik|test and service a fiscal printer over a serial port"
            "tarvik-run|run a fiscal printer's command script without the window"
            "fpsim|a simulated fiscal printer on a pseudo-terminal")
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 program)
        list(GET entry 1 summary)
        # The page is named after the program file (the window's --version names the
        # product, "Tarvik"); the version is the project's, as every --version prints it.
        # SOURCE_DATE_EPOCH, when the builder sets it, fixes the page's date.
        add_custom_command(
            OUTPUT ${man_dir}/${program}.1.gz
            COMMAND ${TARVIK_HELP2MAN} --no-info --no-discard-stderr --section=1
                    "--name=${summary}" --version-string=${PROJECT_VERSION}
                    --output=${man_dir}/${program}.1
                    $<TARGET_FILE:${program}>
            COMMAND ${TARVIK_GZIP} -9nf ${man_dir}/${program}.1
            DEPENDS ${program}
            COMMENT "Manual page of ${program}"
            VERBATIM)
        list(APPEND man_pages ${man_dir}/${program}.1.gz)
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The copyright file and the changelog (compressed, as Debian keeps it).
if(TARVIK_GZIP)
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
        COMMAND ${TARVIK_GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog
                > ${CMAKE_BINARY_DIR}/changelog.gz
        DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
    add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
    install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${TARVIK_DOC_DIR})
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${TARVIK_DOC_DIR})

# The Debian package.
set(TARVIK_PACKAGE_MAINTAINER "Tarvik developers <tarvik@vorska.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VENDOR VORSKA)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TARVIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs are built with debug information (RelWithDebInfo); the package gets them
# stripped, and their debug information goes to a package of its own,
# tarvik-dbgsym_VERSION_amd64.ddeb, found by each program's build id.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fiscal printer test and service tool")
# The synopsis line comes from the summary above; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarvik tests and services a fiscal printer over a serial port, on the
production line and at the service bench: it sends single commands, runs
command scripts with a coloured results log, dumps the printer's memories
and works with its electronic journal.
.
The package holds the desktop application (tarvik), tarvik-run, which runs
scripts from the command line with a JUnit XML report, and fpsim, a
simulated printer on a pseudo-terminal for training and for trying scripts
without a printer.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries (dpkg-shlibdeps). Qt loads its window-system
# plugins and its SQL drivers (SQLite, PostgreSQL) at run time, so they are named here;
# the Liberation fonts stand in for the fonts the windows are laid out for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
