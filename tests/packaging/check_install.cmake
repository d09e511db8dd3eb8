# Installs the build into a fresh prefix and makes its Debian packages, and
# checks both: the installed tree, and each package's files, section,
# copyright file, changelog, compressed manual page, stripped binaries and
# version; the library's Multi-Arch field, shlibs and symbols files; that
# cpack refuses to package without a maintainer or without dpkg-shlibdeps;
# and that the manual pages render without warnings.
# Run with -DBUILD_DIR=... -DSOURCE_DIR=... -DVERSION=... -DLIBDIR=...
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "failed (${failed}): ${ARGV}\n${out}\n${err}")
  endif()
endfunction()

function(expect_in text what)
  foreach(item ${ARGN})
    string(FIND "${text}" "${item}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "not in ${what}: ${item}")
    endif()
  endforeach()
endfunction()

set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE installed RELATIVE ${prefix} LIST_DIRECTORIES false ${prefix}/*)
string(JOIN "\n" installed ${installed})
expect_in("${installed}" "the installed tree" bin/pcx-template share/man/man1/pcx-template.1.gz include/pcx_template.h
          bin/pcx-template-batch share/man/man1/pcx-template-batch.1.gz share/man/man3/pcx_template.3.gz
          ${LIBDIR}/libpcx_template.so.${VERSION} ${LIBDIR}/libpcx_template.so.1 ${LIBDIR}/libpcx_template.so
          ${LIBDIR}/libpcx_template.a ${LIBDIR}/cmake/pcx_template/pcx_templateConfig.cmake
          ${LIBDIR}/pkgconfig/pcx_template.pc
          share/doc/pcx-template/copyright share/doc/pcx-template/changelog.gz)
# What only a Debian package needs stays out of a plain install: the other
# packages' copies of the copyright and changelog, and lintian's override.
foreach(packaged_only share/doc/libpcx-template1 share/doc/libpcx-template-dev share/lintian)
  if(installed MATCHES "(^|\n)${packaged_only}/")
    message(FATAL_ERROR "a plain install holds ${packaged_only}, which only the packages need:\n${installed}")
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})

foreach(page pcx-template.1 pcx-template-batch.1 pcx_template.3)
  execute_process(COMMAND groff -man -Tutf8 -ww ${BUILD_DIR}/${page} OUTPUT_VARIABLE page_text
                  ERROR_VARIABLE warnings RESULT_VARIABLE failed)
  if(failed OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "the manual page ${page} does not render cleanly (${failed}): ${warnings}")
  endif()
  expect_in("${page_text}" "the manual page ${page}" "pcx-template ${VERSION}")
endforeach()

set(package_dir ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${package_dir})
execute_process(COMMAND cpack -G DEB -B ${package_dir} -D CPACK_DEBIAN_PACKAGE_MAINTAINER= WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT failed OR NOT "${out}${err}" MATCHES "need a maintainer")
  message(FATAL_ERROR "cpack packaged without a maintainer:\n${out}${err}")
endif()
get_filename_component(cmake_programs ${CMAKE_COMMAND} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=/nonexistent ${cmake_programs}/cpack -G DEB -B ${package_dir}
                        -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=Packaging test <test@example.org>"
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT failed OR NOT "${out}${err}" MATCHES "apt-get install[ \n]+dpkg-dev")
  message(FATAL_ERROR "cpack packaged without dpkg-shlibdeps:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${package_dir})
run(cpack -G DEB -B ${package_dir} -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=Packaging test <test@example.org>"
    WORKING_DIRECTORY ${BUILD_DIR})

# Each package: its name, section, and files (its own copyright and
# changelog among them).
set(expected
    pcx-template graphics no "./usr/bin/pcx-template |./usr/share/man/man1/pcx-template.1.gz|./usr/bin/pcx-template-batch |./usr/share/man/man1/pcx-template-batch.1.gz"
    libpcx-template1 libs same "/libpcx_template.so.${VERSION}|/libpcx_template.so.1 "
    libpcx-template-dev libdevel same "/include/pcx_template.h|/libpcx_template.a|/libpcx_template.so |/pcx_template.pc|/pcx_templateConfig.cmake|./usr/share/man/man3/pcx_template.3.gz")
while(expected)
  list(POP_FRONT expected name section multi_arch files)
  string(REPLACE "|" ";" files "${files}")
  set(package ${package_dir}/${name}_${VERSION}_amd64.deb)
  file(GLOB package ${package_dir}/${name}_${VERSION}_*.deb)
  if(NOT package)
    message(FATAL_ERROR "no package ${name} of version ${VERSION}")
  endif()
  execute_process(COMMAND dpkg-deb -f ${package} Section OUTPUT_VARIABLE field OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT field STREQUAL section)
    message(FATAL_ERROR "${name} is in section ${field}, not ${section}")
  endif()
  execute_process(COMMAND dpkg-deb -f ${package} Multi-Arch OUTPUT_VARIABLE field OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT field STREQUAL multi_arch)
    message(FATAL_ERROR "${name} is Multi-Arch '${field}', not '${multi_arch}'")
  endif()
  execute_process(COMMAND dpkg-deb -f ${package} Description Maintainer OUTPUT_VARIABLE fields)
  expect_in("${fields}" "the fields of ${name}" "\n ." "This is an unofficial build" "Packaging test <test@example.org>")
  execute_process(COMMAND dpkg -c ${package} OUTPUT_VARIABLE listing)
  string(REPLACE "\n" " \n" listing "${listing}")
  expect_in("${listing}" ${name} ${files} ./usr/share/doc/${name}/copyright ./usr/share/doc/${name}/changelog.gz)
  set(unpacked ${package_dir}/${name})
  run(dpkg-deb -x ${package} ${unpacked})
  if(name STREQUAL libpcx-template1)
    run(dpkg-deb -e ${package} ${unpacked}/DEBIAN)
    file(READ ${unpacked}/DEBIAN/shlibs shlibs)
    file(READ ${unpacked}/DEBIAN/symbols symbols)
    expect_in("${shlibs}" "the shlibs file" "libpcx_template 1 libpcx-template1 (>= 1.5.0)")
    expect_in("${symbols}" "the symbols file" "libpcx_template.so.1 libpcx-template1 #MINVER#"
              " pcx_template_make@PCX_TEMPLATE_1 1.1.0" " pcx_template_make_with@PCX_TEMPLATE_1.4 1.4.0"
              " pcx_template_summary_line@PCX_TEMPLATE_1.5 1.5.0")
    foreach(script postinst postrm)
      if(EXISTS ${unpacked}/DEBIAN/${script})
        message(FATAL_ERROR "the library package has a ${script} script")
      endif()
    endforeach()
  endif()
  file(READ ${unpacked}/usr/share/doc/${name}/copyright copyright)
  expect_in("${copyright}" "the copyright of ${name}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
            "Copyright: 2026 the pcx-template developers" "License: Expat")
  file(GLOB_RECURSE binaries ${unpacked}/usr/bin/* ${unpacked}/usr/lib/*.so.*)
  foreach(binary ${binaries})
    if(NOT IS_SYMLINK ${binary})
      execute_process(COMMAND file -b ${binary} OUTPUT_VARIABLE kind)
      if(NOT kind MATCHES ", stripped")
        message(FATAL_ERROR "not stripped: ${binary}: ${kind}")
      endif()
    endif()
  endforeach()
endwhile()
file(REMOVE_RECURSE ${package_dir})
