# Runs in cpack between staging the files and packing them, for what a
# Debian package has beyond make install: the copyright file, the Debian
# changelog, and the dependencies.
#
# The dependencies are found here with dpkg-shlibdeps rather than by CPack:
# CPack, seeing libraries below /usr/lib, would add postinst and postrm
# scripts calling ldconfig.  Our libraries are private (the programs find
# them by their run path), so the scripts would be useless, and a postrm
# keeps a removed package listed as "rc" until it is purged.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(doc "${stage}/usr/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")

# The licence text once, in LICENSE; copyright-format wants it indented,
# empty lines as " .".
file(STRINGS "${CPACK_TOLVAN_LICENSE}" lines)
set(text "")
set(in_body FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Permission is hereby granted")
    set(in_body TRUE)
  endif()
  if(NOT in_body)
    continue()
  endif()
  if(line STREQUAL "")
    string(APPEND text " .\n")
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
if(NOT in_body)
  message(FATAL_ERROR "${CPACK_TOLVAN_LICENSE} holds no licence text")
endif()
file(READ "${CPACK_TOLVAN_COPYRIGHT}" header)
file(WRITE "${doc}/copyright" "${header}${text}")

# gzip -n: no name or time stamp inside, so the same sources give the same file.
execute_process(COMMAND gzip -9 -n -c "${CPACK_TOLVAN_CHANGELOG}"
  OUTPUT_FILE "${doc}/changelog.Debian.gz" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot compress ${CPACK_TOLVAN_CHANGELOG}")
endif()

file(MAKE_DIRECTORY "${stage}/usr/share/lintian/overrides")
file(COPY_FILE "${CPACK_TOLVAN_LINTIAN_OVERRIDES}" "${stage}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME}")

# Every ELF file of the package goes to dpkg-shlibdeps; it finds the
# private libraries through the run path and leaves them out, as they come
# with the package.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
set(elves "")
foreach(f IN LISTS files)
  if(IS_SYMLINK "${stage}/${f}")
    continue()
  endif()
  file(READ "${stage}/${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elves "./${f}")
    # The compiler's version string is of no use in a package; Debian's
    # own packages go without it too.
    execute_process(COMMAND ${CPACK_OBJCOPY_EXECUTABLE} --remove-section=.comment "${stage}/${f}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${f}")
    endif()
  endif()
endforeach()
# dpkg-shlibdeps looks for debian/control, and for DEBIAN to know the
# package's own root when it resolves $ORIGIN.
file(WRITE "${stage}/debian/control" "")
file(MAKE_DIRECTORY "${stage}/DEBIAN")
execute_process(COMMAND dpkg-shlibdeps -O ${elves}
  WORKING_DIRECTORY "${stage}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${stage}/debian" "${stage}/DEBIAN")
if(NOT rc EQUAL 0 OR NOT out MATCHES "shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps failed on ${elves}:\n${err}")
endif()
# Private libraries carry no version in their name, which dpkg-shlibdeps
# remarks on; anything else it says may mean a dependency is missing.
string(REGEX REPLACE "[^\n]*can't extract name and version from library name[^\n]*\n?" "" err "${err}")
string(STRIP "${err}" err)
if(err)
  message(WARNING "${err}")
endif()
string(REGEX REPLACE "^.*shlibs:Depends=" "" depends "${out}")
# Dependencies install.cmake names itself (on programs, not libraries) stay.
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
endif()
