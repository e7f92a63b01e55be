# Builds a kernel module for the host kernel: its sources are compiled as the
# kernel compiles them (freestanding, no exceptions, no RTTI, no standard
# library) against platform/include alone, together with the module record,
# into ${MICOM_MODULE_DIR}/<name>.so. The shared object is linked against
# nothing: each undefined symbol resolves against the program that loads it
# (the host kernel, linked into an executable with ENABLE_EXPORTS). Its
# allocation calls, which a kernel module could not make, are bound to
# counting wrappers of the host kernel.
set(MICOM_PLATFORM_INCLUDE ${CMAKE_SOURCE_DIR}/platform/include)
# What the host kernel and the kernel glue of platform/linux share.
set(MICOM_PLATFORM_COMMON ${CMAKE_SOURCE_DIR}/platform/common)
set(MICOM_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
set(MICOM_MODULE_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-use-cxa-atexit -fno-asynchronous-unwind-tables -nostdinc -nostdinc++)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_micom_size_mangling m)
else()
  set(_micom_size_mangling j)
endif()
set(MICOM_MODULE_WRAPPED
    malloc calloc realloc aligned_alloc posix_memalign strdup strndup
    _Znw${_micom_size_mangling} _Zna${_micom_size_mangling}
    _Znw${_micom_size_mangling}RKSt9nothrow_t _Zna${_micom_size_mangling}RKSt9nothrow_t)
set(MICOM_MODULE_LINK_FLAGS -nostdlib -Wl,-Bsymbolic)
foreach(fn ${MICOM_MODULE_WRAPPED})
  list(APPEND MICOM_MODULE_LINK_FLAGS -Wl,--wrap=${fn})
endforeach()

function(micom_kernel_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINITIONS" ${ARGN})
  string(LENGTH "${name}" name_length)
  if(name_length GREATER 55)
    message(FATAL_ERROR "module name ${name} is longer than 55 characters")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/platform/host/kernel/module_record.cpp)
  # Hidden by default, as a kernel module's symbols are to the dynamic
  # linker: the module reaches its own data directly, not through a table.
  target_compile_options(${name} PRIVATE ${MICOM_MODULE_FLAGS} -fvisibility=hidden)
  target_compile_definitions(${name} PRIVATE KBUILD_MODNAME=${name} ${ARG_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${MICOM_PLATFORM_INCLUDE} ${MICOM_PLATFORM_COMMON} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_options(${name} PRIVATE ${MICOM_MODULE_LINK_FLAGS})
  target_link_libraries(${name} PRIVATE gcc)
  set_target_properties(${name} PROPERTIES
    CXX_EXTENSIONS ON
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${MICOM_MODULE_DIR})
endfunction()
