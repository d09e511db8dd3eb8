# Read by cpack before it packages.  A package names who maintains it, and no
# address is made up for that; packages made for the project's own checks
# (an address at example.org) say that they are unofficial builds.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  message(FATAL_ERROR "The packages need a maintainer: configure with "
                      "-DPCX_TEMPLATE_MAINTAINER='Name <address>', then run cpack again.")
endif()
if(CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "@example\\.org>")
  foreach(component TOOL LIB DEV)
    string(APPEND CPACK_DEBIAN_${component}_DESCRIPTION
           "\n\nThis is an unofficial build, made by the project's own checks.")
  endforeach()
endif()
# The packages' dependencies on the system's libraries are found by
# dpkg-shlibdeps; without it CPack would make packages that declare none.
find_program(PCX_TEMPLATE_DPKG_SHLIBDEPS dpkg-shlibdeps NO_CMAKE_SYSTEM_PATH)
if(NOT PCX_TEMPLATE_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "The packages' dependencies are found by dpkg-shlibdeps: "
                      "apt-get install dpkg-dev, then run cpack again.")
endif()
