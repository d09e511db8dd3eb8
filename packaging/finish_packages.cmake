# Run by cpack once the packages are built (CPACK_POST_BUILD_SCRIPTS), on
# what CPack cannot say itself:
# - The library's packages are Multi-Arch: same (its files stand in the
#   architecture's own library directory, the header is the same for all),
#   so that a program can be built for another architecture beside them.
# - CPack gives a package with a shared library maintainer scripts that call
#   ldconfig; the library package has libc's ldconfig trigger instead, as
#   Debian's own library packages do, so the scripts are taken out again.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file_name ${package} NAME)
  if(NOT file_name MATCHES "^libpcx-template")
    continue()
  endif()
  set(unpacked ${package}.unpacked)
  file(REMOVE_RECURSE ${unpacked})
  execute_process(COMMAND dpkg-deb -R ${package} ${unpacked} RESULT_VARIABLE failed)
  if(NOT failed)
    file(REMOVE ${unpacked}/DEBIAN/postinst ${unpacked}/DEBIAN/postrm)
    file(READ ${unpacked}/DEBIAN/control control)
    string(REGEX REPLACE "\nDescription:" "\nMulti-Arch: same\nDescription:" control "${control}")
    file(WRITE ${unpacked}/DEBIAN/control "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${unpacked} ${package} OUTPUT_QUIET
                    RESULT_VARIABLE failed)
  endif()
  file(REMOVE_RECURSE ${unpacked})
  if(failed)
    message(FATAL_ERROR "could not finish ${package}")
  endif()
endforeach()
