# The Debian package for a line PC: 'cpack -G DEB' in the build folder, or the 'package' target.
# It carries the programs, the udev rule and group for the bridges' SCSI generic nodes, the
# usb-storage quirk snippet, the desktop entry and icon, the manual pages and the sample
# station folder.
include(GNUInstallDirs)

set(NALOR_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(NALOR_PACKAGE_STAGE ${PROJECT_BINARY_DIR}/packaging)

foreach(program nalor nalor-cli nalor-handler-sim nalor-codegen)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

install(FILES ${NALOR_PACKAGING_DIR}/udev/70-nalor-bridges.rules DESTINATION lib/udev/rules.d)
install(FILES ${NALOR_PACKAGING_DIR}/modprobe/nalor-uas-quirks.conf DESTINATION /etc/modprobe.d)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/nalor/examples)

# Debian wants manual pages and the changelog compressed, reproducibly (-n: no name or time).
find_program(NALOR_GZIP gzip)
set(NALOR_MAN_PAGES nalor-cli)
if(TARGET nalor)
    list(APPEND NALOR_MAN_PAGES nalor)
    install(FILES ${NALOR_PACKAGING_DIR}/nalor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${NALOR_PACKAGING_DIR}/icons/nalor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
configure_file(${NALOR_PACKAGING_DIR}/debian/changelog.in ${NALOR_PACKAGE_STAGE}/changelog @ONLY)
set(NALOR_COMPRESSED ${NALOR_PACKAGE_STAGE}/changelog.gz)
add_custom_command(OUTPUT ${NALOR_PACKAGE_STAGE}/changelog.gz
    COMMAND ${NALOR_GZIP} -9nkf ${NALOR_PACKAGE_STAGE}/changelog
    DEPENDS ${NALOR_PACKAGE_STAGE}/changelog)
foreach(page ${NALOR_MAN_PAGES})
    add_custom_command(OUTPUT ${NALOR_PACKAGE_STAGE}/${page}.1.gz
        COMMAND ${NALOR_GZIP} -9nc ${NALOR_PACKAGING_DIR}/man/${page}.1 > ${NALOR_PACKAGE_STAGE}/${page}.1.gz
        DEPENDS ${NALOR_PACKAGING_DIR}/man/${page}.1)
    list(APPEND NALOR_COMPRESSED ${NALOR_PACKAGE_STAGE}/${page}.1.gz)
    install(FILES ${NALOR_PACKAGE_STAGE}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(nalor-package-files ALL DEPENDS ${NALOR_COMPRESSED})
install(FILES ${NALOR_PACKAGE_STAGE}/changelog.gz ${NALOR_PACKAGING_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nalor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nalor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Nalor station team <station@nalor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QZ7150 SSD production station")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Nalor station team <station@nalor.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
# CPack puts the summary first and indents every line of this text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Formats QZ7150 SSDs behind USB-to-SATA bridges: downloads the LLF
code, tests DRAM and SRAM, learns the flash, builds the defect tables,
writes the system area and reports pass or fail per port, with yield,
logs and reports. Contains the window (nalor), the headless station
(nalor-cli, with 'doctor' for setting up a line PC), the handler
simulator and the sample station folder. A udev rule gives the group
ssdstation read-write access to the bridges' SCSI generic nodes.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${NALOR_PACKAGING_DIR}/debian/postinst ${NALOR_PACKAGING_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
