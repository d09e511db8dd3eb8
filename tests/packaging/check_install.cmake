# Installs the build into a fresh prefix and makes its Debian packages, and
# checks both: the installed tree, and each package's files, section,
# copyright file, changelog, compressed manual page, stripped binaries and
# version; that cpack refuses to package without a maintainer; and that the
# manual page renders without warnings.
# Run with -DBUILD_DIR=... -DSOURCE_DIR=... -DVERSION=...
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
          lib/libpcx_template.so.${VERSION} lib/libpcx_template.so.1 lib/libpcx_template.so lib/libpcx_template.a
          lib/cmake/pcx_template/pcx_templateConfig.cmake lib/pkgconfig/pcx_template.pc
          share/doc/pcx-template/copyright share/doc/libpcx-template1/changelog.gz)
file(REMOVE_RECURSE ${prefix})

run(gzip -dc ${BUILD_DIR}/pcx-template.1.gz OUTPUT_FILE ${BUILD_DIR}/pcx-template.1.check)
execute_process(COMMAND groff -man -Tutf8 -ww ${BUILD_DIR}/pcx-template.1 OUTPUT_VARIABLE page
                ERROR_VARIABLE warnings RESULT_VARIABLE failed)
if(failed OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page does not render cleanly: ${warnings}")
endif()
expect_in("${page}" "the manual page" "pcx-template ${VERSION}")

set(package_dir ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${package_dir})
execute_process(COMMAND cpack -G DEB -B ${package_dir} -D CPACK_DEBIAN_PACKAGE_MAINTAINER= WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT failed OR NOT "${out}${err}" MATCHES "need a maintainer")
  message(FATAL_ERROR "cpack packaged without a maintainer:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${package_dir})
run(cpack -G DEB -B ${package_dir} -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=Packaging test <test@example.org>"
    WORKING_DIRECTORY ${BUILD_DIR})

# Each package: its name, section, and files (its own copyright and
# changelog among them).
set(expected
    pcx-template graphics "./usr/bin/pcx-template|./usr/share/man/man1/pcx-template.1.gz"
    libpcx-template1 libs "/libpcx_template.so.${VERSION}|/libpcx_template.so.1 "
    libpcx-template-dev libdevel "/include/pcx_template.h|/libpcx_template.a|/libpcx_template.so |/pcx_template.pc|/pcx_templateConfig.cmake")
while(expected)
  list(POP_FRONT expected name section files)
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
  execute_process(COMMAND dpkg-deb -f ${package} Description Maintainer OUTPUT_VARIABLE fields)
  expect_in("${fields}" "the fields of ${name}" "\n ." "This is an unofficial build" "Packaging test <test@example.org>")
  execute_process(COMMAND dpkg -c ${package} OUTPUT_VARIABLE listing)
  string(APPEND listing " ")
  expect_in("${listing}" ${name} ${files} ./usr/share/doc/${name}/copyright ./usr/share/doc/${name}/changelog.gz)
  set(unpacked ${package_dir}/${name})
  run(dpkg-deb -x ${package} ${unpacked})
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
