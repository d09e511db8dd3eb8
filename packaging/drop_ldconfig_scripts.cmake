# Run by cpack once the packages are built (CPACK_POST_BUILD_SCRIPTS).  CPack
# gives a package with a shared library maintainer scripts that call
# ldconfig; the library package has libc's ldconfig trigger instead, as
# Debian's own library packages do, so the scripts are taken out again.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb --ctrl-tarfile ${package} COMMAND tar -t OUTPUT_VARIABLE control_files)
  if(NOT control_files MATCHES "triggers")
    continue()
  endif()
  set(unpacked ${package}.unpacked)
  file(REMOVE_RECURSE ${unpacked})
  execute_process(COMMAND dpkg-deb -R ${package} ${unpacked} RESULT_VARIABLE failed)
  file(REMOVE ${unpacked}/DEBIAN/postinst ${unpacked}/DEBIAN/postrm)
  if(NOT failed)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${unpacked} ${package} OUTPUT_QUIET
                    RESULT_VARIABLE failed)
  endif()
  file(REMOVE_RECURSE ${unpacked})
  if(failed)
    message(FATAL_ERROR "could not take the ldconfig scripts out of ${package}")
  endif()
endforeach()
