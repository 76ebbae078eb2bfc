# The programs `make install` installs, in one list: each folder installs its
# programs with
#
#   tokvane_install_programs(<target>...)
#
# which puts them in bin/ and adds them to the target `installed-programs`
# (made at the end of the top-level CMakeLists.txt), the one `make install`
# builds. A program installed with install(TARGETS) alone is missing from it,
# and the install step of scripts/test-all (the README's command, run as
# written) fails on it.
include(GNUInstallDirs)

function(tokvane_install_programs)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY TOKVANE_INSTALLED_PROGRAMS ${ARGN})
endfunction()

# The target that builds them, and nothing else the project builds.
function(tokvane_add_installed_programs_target)
  get_property(programs GLOBAL PROPERTY TOKVANE_INSTALLED_PROGRAMS)
  add_custom_target(installed-programs)
  add_dependencies(installed-programs ${programs})
endfunction()
