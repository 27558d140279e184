# The Debian package (scripts/package, or `cpack -G DEB` in a build folder):
# both programs in /usr/bin, both libraries in /usr/lib where the programs
# look for them (../lib), desktop entries and icons under /usr/share.
# Dependencies come from the binaries through dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZQ_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "ZQ motion demos")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Motion-controller demo programs with a simulated controller")
set(CPACK_PACKAGE_DESCRIPTION "axispanel, a single-axis control panel with a servo tuning window, stickjog, a joystick jog program, and zqtrace, which runs the tuning window's traced test from a shell, with the ZQAPI32 motion library (a simulated controller) and the ZQDLG32 dialog library.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZQ motion demos developers <zq-motion-demos@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The forms name Arial and a monospace face; these stand in for them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-dejavu-core")
include(CPack)
