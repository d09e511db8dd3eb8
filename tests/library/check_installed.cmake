# Installs the build into a fresh prefix (a build for /usr, whose pkg-config
# file names plain paths, into a fresh root, as a package is staged) and uses
# the installed library as
# its users do: a C program built through find_package, the same program
# compiled by hand through pkg-config, and a Python script through ctypes.
# Each must make the template that the tool makes of the same drawing, byte
# for byte.  Run with -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
# -DINSTALL_PREFIX=... -DLIBDIR=...
if(SANITIZED)
  # A library built with the sanitizers needs their runtime loaded first, which
  # a plain C program or a Python interpreter does not do.
  message("Skipped: the library is built with sanitizers, which only programs built with them can load")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Every step is given a minute; the programs that make templates run under
# the bounds the other tests' children have (16 MiB of file, 2 s of
# processor), so that a writer that runs away fails this test in seconds.
set(bounded prlimit --fsize=16777216 --cpu=2 --)

function(run)
  execute_process(COMMAND ${ARGV} TIMEOUT 60 RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "failed (${failed}): ${ARGV}\n${out}\n${err}")
  endif()
endfunction()

if(INSTALL_PREFIX STREQUAL "/usr")
  set(root ${WORK_DIR}/root)
  set(prefix ${root}/usr)
  run(${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR})
  set(pkg_config_root PKG_CONFIG_SYSROOT_DIR=${root})
else()
  set(prefix ${WORK_DIR}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  set(pkg_config_root "")
endif()
set(libdir ${prefix}/${LIBDIR})
set(drawing ${SOURCE_DIR}/examples/house.pcx)
run(${bounded} ${BUILD_DIR}/pcx-template ${drawing} ${WORK_DIR}/by-tool.pcx)
file(READ ${WORK_DIR}/by-tool.pcx expected HEX)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/library/consumer -B ${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${bounded} ${WORK_DIR}/consumer/consumer ${drawing}
    ${WORK_DIR}/by-find-package.pcx)

execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig ${pkg_config_root} pkg-config --cflags --libs pcx_template
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "pkg-config does not know pcx_template")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(cc -std=c99 -Wall -Wextra -pedantic -Werror -o ${WORK_DIR}/by-hand ${SOURCE_DIR}/tests/library/consumer/consumer.c
    ${flags})
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${bounded} ${WORK_DIR}/by-hand ${drawing}
    ${WORK_DIR}/by-pkg-config.pcx)

# Nor does a C program need the C++ runtime with the static library: the
# library takes nothing from it.
run(cc -std=c99 -Wall -Wextra -pedantic -Werror -o ${WORK_DIR}/by-static-library
    ${SOURCE_DIR}/tests/library/consumer/consumer.c -I${prefix}/${INCLUDEDIR} ${libdir}/libpcx_template.a)
run(${bounded} ${WORK_DIR}/by-static-library ${drawing} ${WORK_DIR}/by-static-library.pcx)

# A program loading the shared library loads the C library with it and
# nothing else: the C++ runtime would cost every run of a tool on it half a
# millisecond.
set(shared ${libdir}/libpcx_template.so.1)
execute_process(COMMAND readelf --dynamic ${shared} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf cannot read ${shared}")
endif()
string(REGEX MATCHALL "Shared library: \\[[a-z0-9_.+-]*\\]" needed "${dynamic}")
if(NOT needed MATCHES "libc\\.so" OR needed MATCHES "stdc\\+\\+|libm\\.|libgcc")
  message(FATAL_ERROR "the shared library needs more than the C library: ${needed}")
endif()
run(${bounded} python3 ${SOURCE_DIR}/tests/library/ctypes_check.py ${shared} ${drawing} ${WORK_DIR}/by-ctypes.pcx)

foreach(way by-find-package by-pkg-config by-static-library by-ctypes)
  file(READ ${WORK_DIR}/${way}.pcx made HEX)
  if(NOT made STREQUAL expected)
    message(FATAL_ERROR "the template made ${way} differs from the tool's")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
