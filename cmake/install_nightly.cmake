# Installs the nightly job's files: the configuration, the systemd units and
# the cron.d example. They name the installed program and configuration,
# so they are made at install time, for the prefix of the install itself
# (cmake --install --prefix may differ from the configured one). Under the
# prefix /usr, the configuration goes to /etc and the units to
# /lib/systemd/system, where Debian's tools look for them; under any other
# prefix, to PREFIX/etc and PREFIX/lib/systemd/system.
#
#   install(CODE "set(NIGHTLY_SOURCE ...) set(NIGHTLY_WORK ...) set(NIGHTLY_BINDIR bin)")
#   install(SCRIPT cmake/install_nightly.cmake)

set(bindir "${CMAKE_INSTALL_PREFIX}/${NIGHTLY_BINDIR}")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(sysconfdir /etc)
  set(unitdir /lib/systemd/system)
else()
  set(sysconfdir "${CMAKE_INSTALL_PREFIX}/etc")
  set(unitdir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()

foreach(unit zephalon.service zephalon.timer zephalon.cron)
  configure_file("${NIGHTLY_SOURCE}/${unit}.in" "${NIGHTLY_WORK}/${unit}" @ONLY)
endforeach()
file(INSTALL DESTINATION "${sysconfdir}/default" TYPE FILE RENAME zephalon FILES "${NIGHTLY_SOURCE}/zephalon.default")
file(INSTALL DESTINATION "${sysconfdir}/cron.d" TYPE FILE RENAME zephalon FILES "${NIGHTLY_WORK}/zephalon.cron")
file(INSTALL DESTINATION "${unitdir}" TYPE FILE FILES "${NIGHTLY_WORK}/zephalon.service" "${NIGHTLY_WORK}/zephalon.timer")
