# Builds a kernel module for the host kernel: its sources are compiled as the
# kernel compiles them (freestanding, no exceptions, no RTTI, no standard
# library) against platform/include alone, together with the module record
# that the host's module loader finds by name.
set(MICOM_PLATFORM_INCLUDE ${CMAKE_SOURCE_DIR}/platform/include)
set(MICOM_MODULE_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-use-cxa-atexit -fno-asynchronous-unwind-tables -nostdinc -nostdinc++)

function(micom_kernel_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINITIONS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/platform/host/module_record.cpp)
  target_compile_options(${name} PRIVATE ${MICOM_MODULE_FLAGS})
  target_compile_definitions(${name} PRIVATE KBUILD_MODNAME=${name} ${ARG_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${MICOM_PLATFORM_INCLUDE} ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES CXX_EXTENSIONS ON POSITION_INDEPENDENT_CODE ON)
endfunction()
