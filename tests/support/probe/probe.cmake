# Test-only extension module _vantrel_probe, built per interpreter (included
# from tests/CMakeLists.txt, where tag, suffix and STAGE_DIR are set).
#
# It links the module's own compiled sources together with
# vantrel_probe.cpp, which exposes the argument converters and the value
# callbacks that no registered table reaches yet as plain Python functions
# returning the records they fill. It works in a process that never imports
# zantor.vantrel. Staged next to the package (<stage>/py<tag>/), never inside
# it, and installed nowhere.
set(_probe vantrel_probe_py${tag})
add_library(${_probe} MODULE "${CMAKE_CURRENT_LIST_DIR}/vantrel_probe.cpp"
            $<TARGET_OBJECTS:vantrel_objects_py${tag}> $<TARGET_OBJECTS:vantrel_platform>)
target_include_directories(${_probe} PRIVATE $<TARGET_PROPERTY:vantrel_objects_py${tag},INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(${_probe} PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(${_probe} PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(${_probe} PROPERTIES
  PREFIX "" OUTPUT_NAME "_vantrel_probe" SUFFIX "${suffix}"
  LIBRARY_OUTPUT_DIRECTORY "${STAGE_DIR}/py${tag}")
# The module's target waits for the generated sources and stages the siblings.
add_dependencies(${_probe} vantrel_py${tag})
