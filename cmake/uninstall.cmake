# make uninstall: removes what make install put under DESTDIR/PREFIX, and
# the directories that only Tolvan uses.  The files are those CMake listed
# in the build tree's install_manifest.txt when it installed them.
#
# make clean removes the build tree and the list with it.  Then run
# make install once more, with the same PREFIX and DESTDIR, before
# make uninstall: it lists this tree's files again.  A file that only an
# older version installed is not in that list and stays.
#   cmake -DBUILD=... -DPREFIX=... [-DDESTDIR=...] -P uninstall.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT BUILD OR NOT PREFIX)
  message(FATAL_ERROR "uninstall.cmake needs -DBUILD=<build dir> -DPREFIX=<prefix>")
endif()
set(manifest "${BUILD}/install_manifest.txt")
string(REGEX REPLACE "/+$" "" PREFIX "${PREFIX}")
set(root "${DESTDIR}${PREFIX}")
# Whether path lies below dir, compared as text: a path may hold + or
# other characters a regular expression would read differently.
function(below path dir out)
  string(LENGTH "${dir}/" n)
  string(SUBSTRING "${path}" 0 ${n} head)
  if(head STREQUAL "${dir}/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
# The refusals' lines start with a space: CMake folds a message at the
# width of a terminal, wherever the paths in it happen to end, unless its
# lines are indented, and a folded path or prefix is hard to copy.
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR " Nothing says what was installed: ${manifest} is missing "
    "(make install writes it; make clean removes it with the build tree).\n"
    " Run make install with the same PREFIX and DESTDIR, then make uninstall again.")
endif()
file(STRINGS "${manifest}" listed)

# The list names the files without DESTDIR.  It is only trusted for the
# prefix asked for: an entry elsewhere means the last install from this
# tree went to another PREFIX (make package, too, installs and writes the
# list), and then nothing is removed.
set(elsewhere "")
foreach(path IN LISTS listed)
  below("${path}" "${PREFIX}" inside)
  if(NOT inside OR path MATCHES "/\\.\\.?(/|$)")
    list(APPEND elsewhere "${path}")
  endif()
endforeach()
if(elsewhere)
  list(GET elsewhere 0 first)
  message(FATAL_ERROR " The last install from ${BUILD} did not go to ${PREFIX} "
    "(it installed ${first}); nothing removed.\n"
    " Run make uninstall with the PREFIX of that install, or make install with this PREFIX and DESTDIR first.")
endif()

set(removed 0)
foreach(entry IN LISTS listed)
  set(path "${DESTDIR}${entry}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    message(STATUS "Removed: ${path}")
    math(EXPR removed "${removed} + 1")
  endif()
endforeach()
# Tolvan's own directories go as well, once nothing else is in them; the
# shared ones (bin, share/applications, the icon theme) stay.
foreach(dir lib/tolvan share/tolvan share/doc/tolvan)
  set(path "${root}/${dir}")
  if(IS_DIRECTORY "${path}")
    file(GLOB left "${path}/*")
    if(left)
      message(WARNING "${path} is not empty and stays: ${left}")
    else()
      execute_process(COMMAND rmdir "${path}")
      message(STATUS "Removed: ${path}/")
    endif()
  endif()
endforeach()
# Directories the install made and left empty now (the icon sizes, say).
# The system's own layout under the prefix stays, unless it is a staging
# tree (DESTDIR), which is left as empty as it was before.
set(keep bin lib share share/man share/man/man1 share/doc share/applications share/icons)
foreach(entry IN LISTS listed)
  get_filename_component(dir "${DESTDIR}${entry}" DIRECTORY)
  while(TRUE)
    below("${dir}" "${root}" inside)
    if(NOT inside)
      break()
    endif()
    if(NOT IS_DIRECTORY "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
      continue()
    endif()
    file(RELATIVE_PATH rel "${root}" "${dir}")
    if(NOT DESTDIR AND rel IN_LIST keep)
      break()
    endif()
    file(GLOB left "${dir}/*" "${dir}/.*")
    if(left)
      break()
    endif()
    execute_process(COMMAND rmdir "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
message(STATUS "Uninstalled ${removed} files from ${root}")
