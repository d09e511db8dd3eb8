# Installs the build into a fresh prefix, makes the Debian package, and checks
# that both hold the executable and the manual page, and that the manual page
# renders without warnings.  Run with -DBUILD_DIR=... -DSOURCE_DIR=...
set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE failed
                OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(installed bin/pcx-template share/man/man1/pcx-template.1)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

execute_process(COMMAND groff -man -Tutf8 -ww ${SOURCE_DIR}/docs/pcx-template.1 OUTPUT_QUIET
                ERROR_VARIABLE warnings RESULT_VARIABLE failed)
if(failed OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page does not render cleanly: ${warnings}")
endif()

set(package_dir ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${package_dir})
execute_process(COMMAND cpack -G DEB -B ${package_dir} WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE failed
                OUTPUT_QUIET)
file(GLOB packages ${package_dir}/*.deb)
if(failed OR NOT packages)
  message(FATAL_ERROR "cpack -G DEB made no package")
endif()
execute_process(COMMAND dpkg -c ${packages} OUTPUT_VARIABLE listing)
foreach(packaged ./usr/bin/pcx-template ./usr/share/man/man1/pcx-template.1)
  string(FIND "${listing}" "${packaged}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "not in the package: ${packaged}")
  endif()
endforeach()
