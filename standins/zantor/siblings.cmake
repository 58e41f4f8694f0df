# Stand-in sibling modules of the package zantor: the C extensions zantor.pymirth and
# zantor.pyloam and the pure-Python zantor.pyhelm, staged next to zantor.vantrel.
#
# standin_add_siblings(tag incdir suffix pkgdir) builds them for one interpreter:
#   tag     short version tag, e.g. 38 (used in target names)
#   incdir  the interpreter's include directory
#   suffix  its EXT_SUFFIX, e.g. .cpython-38-x86_64-linux-gnu.so
#   pkgdir  the staged package directory receiving the modules
# The extensions do not link libpython (the interpreter provides its symbols) and
# look the runtime up with dlopen at run time.

set(STANDIN_ZANTOR_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "Sources of the stand-in sibling modules")

function(standin_add_siblings tag incdir suffix pkgdir)
  foreach(mod pymirth pyloam)
    set(target zantor_${mod}_py${tag})
    add_library(${target} MODULE "${STANDIN_ZANTOR_DIR}/${mod}.c")
    target_include_directories(${target} PRIVATE "${incdir}")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
    set_target_properties(${target} PROPERTIES
      C_STANDARD 99
      C_STANDARD_REQUIRED ON
      C_EXTENSIONS OFF
      C_VISIBILITY_PRESET hidden
      PREFIX ""
      OUTPUT_NAME ${mod}
      SUFFIX "${suffix}"
      # the generator expression keeps multi-config generators from adding a subdir
      LIBRARY_OUTPUT_DIRECTORY "$<1:${pkgdir}>")
  endforeach()
  # Copied at configure time; an edit of pyhelm.py re-runs the configure step.
  configure_file("${STANDIN_ZANTOR_DIR}/pyhelm.py" "${pkgdir}/pyhelm.py" COPYONLY)
endfunction()
