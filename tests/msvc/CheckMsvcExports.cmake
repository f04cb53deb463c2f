cmake_minimum_required(VERSION 3.25)
# Checks the MSVC-mode Tavrel.dll with llvm-objdump -p and llvm-undname:
# - its export table holds exactly the members of CTavrelImp, under
#   Microsoft's decorated names: constructors, copy constructor, assignment,
#   destructor, vftable and the eight operations, with the interface's
#   argument types and the architecture's calling convention (__cdecl on
#   x64, __thiscall on x86); besides them only the functions of the C
#   interface and of the Windows loader (C_HEADER: tavrel_c.h|tavrel_win.h)
#   under their plain names; nothing of the module routines or the runtime;
# - it imports only KERNEL32.dll, GDI32.dll (for the loader's DIB sections)
#   and the C runtime (ucrtbase.dll or the api-ms-win-crt-* DLLs): no MinGW
#   and no C++ runtime DLL;
# - the host test program imports the same, and Tavrel.dll;
# - the DLL's version resource carries the project's version.
#
#   cmake -DOBJDUMP=<llvm-objdump> -DUNDNAME=<llvm-undname> -DARCH=x64|x86
#         -DDLL=<Tavrel.dll> -DHOST=<program.exe> -DVERSION=<x.y.z>
#         -DC_HEADER=<tavrel_c.h|tavrel_win.h>
#         -P CheckMsvcExports.cmake
if(ARCH STREQUAL "x64")
  set(cc "__cdecl")
else()
  set(cc "__thiscall")
endif()
set(expected
  "public: ${cc} CTavrelImp::CTavrelImp(void)"
  "public: ${cc} CTavrelImp::CTavrelImp(class CTavrelImp const &)"
  "public: class CTavrelImp & ${cc} CTavrelImp::operator=(class CTavrelImp const &)"
  "public: virtual ${cc} CTavrelImp::~CTavrelImp(void)"
  "const CTavrelImp::`vftable'"
  "public: virtual void ${cc} CTavrelImp::X_IMG_xFreeMem(void *)"
  "public: virtual bool ${cc} CTavrelImp::X_IMG_CompressBmp(unsigned char const *, unsigned char **, unsigned long *, unsigned long)"
  "public: virtual bool ${cc} CTavrelImp::X_IMG_CompressMovie(char const *, unsigned long, unsigned char **, unsigned long *, unsigned long, unsigned long)"
  "public: virtual bool ${cc} CTavrelImp::X_IMG_ExtractBmp(unsigned char const *, unsigned char **, unsigned long *, unsigned long)"
  "public: virtual bool ${cc} CTavrelImp::X_IMG_ExtractMovie(unsigned char const *, char *, unsigned long *, unsigned long)"
  "public: virtual bool ${cc} CTavrelImp::X_IMG_ExtractMovieByIdx(unsigned char const *, unsigned char **, unsigned short, unsigned long)"
  "public: virtual unsigned long ${cc} CTavrelImp::X_IMG_GetLastError(void)"
  "public: virtual void ${cc} CTavrelImp::Release(void)")
# Two names spelled out, as hosts' import libraries record them.
if(ARCH STREQUAL "x64")
  set(spelled "??_7CTavrelImp@@6B@" "?X_IMG_CompressBmp@CTavrelImp@@UEAA_NPEBEPEAPEAEPEAKK@Z")
else()
  set(spelled "??_7CTavrelImp@@6B@" "?X_IMG_CompressBmp@CTavrelImp@@UAE_NPBEPAPAEPAKK@Z")
endif()
# The C interface: every function its header declares for export.
string(REPLACE "|" ";" C_HEADER "${C_HEADER}")
set(declarations "")
foreach(header IN LISTS C_HEADER)
  file(STRINGS "${header}" header_declarations REGEX "^TAVREL_C_API ")
  list(APPEND declarations ${header_declarations})
endforeach()
set(c_functions "")
foreach(d IN LISTS declarations)
  if(d MATCHES "([A-Za-z_][A-Za-z_0-9]*)\\(")
    list(APPEND c_functions "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(runtime_dll "^(KERNEL32|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")

set(failures "")

include("${CMAKE_CURRENT_LIST_DIR}/../PeDump.cmake")

# Exports: the rows "ordinal RVA name" of the export table.
dump("${DLL}" lines)
set(exports "")
set(in_table FALSE)
foreach(l IN LISTS lines)
  if(l MATCHES "^Export Table:")
    set(in_table TRUE)
  elseif(in_table AND l MATCHES "^[ \t]+[0-9]+[ \t]+0x[0-9a-fA-F]+[ \t]+(.+)$")
    string(STRIP "${CMAKE_MATCH_1}" name)
    list(APPEND exports "${name}")
  elseif(in_table AND l STREQUAL "")
    set(in_table FALSE)
  endif()
endforeach()

set(demangled "")
set(c_exports "")
foreach(name IN LISTS exports)
  if(NOT name MATCHES "^\\?")
    if(name IN_LIST c_functions)
      list(APPEND c_exports "${name}")
    else()
      list(APPEND failures "Tavrel.dll exports ${name}, neither a member of CTavrelImp nor a function of the C interface")
    endif()
    continue()
  endif()
  execute_process(COMMAND "${UNDNAME}" "${name}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  # llvm-undname echoes the name, then its meaning.
  string(REPLACE "${name}" "" text "${text}")
  string(STRIP "${text}" text)
  if(NOT rc EQUAL 0 OR text STREQUAL "" OR text MATCHES "[Ii]nvalid mangled name")
    list(APPEND failures "Tavrel.dll exports ${name}, not a C++ name of Microsoft's decoration")
  elseif(NOT text IN_LIST expected)
    list(APPEND failures "Tavrel.dll exports ${name}: ${text}")
  else()
    list(APPEND demangled "${text}")
  endif()
endforeach()
foreach(meaning IN LISTS expected)
  if(NOT meaning IN_LIST demangled)
    list(APPEND failures "Tavrel.dll does not export ${meaning}")
  endif()
endforeach()
foreach(name IN LISTS c_functions)
  if(NOT name IN_LIST c_exports)
    list(APPEND failures "Tavrel.dll does not export ${name} of the C interface")
  endif()
endforeach()
foreach(name IN LISTS spelled)
  if(NOT name IN_LIST exports)
    list(APPEND failures "Tavrel.dll does not export ${name}")
  endif()
endforeach()

imports("${lines}" dll_imports)
foreach(name IN LISTS dll_imports)
  if(NOT name MATCHES "${runtime_dll}" AND NOT name STREQUAL "GDI32.dll")
    list(APPEND failures "Tavrel.dll imports ${name}: neither KERNEL32, GDI32 nor the C runtime")
  endif()
endforeach()

get_filename_component(host_name "${HOST}" NAME)
dump("${HOST}" lines)
imports("${lines}" host_imports)
foreach(name IN LISTS host_imports)
  if(NOT name MATCHES "${runtime_dll}" AND NOT name STREQUAL "Tavrel.dll")
    list(APPEND failures "${host_name} imports ${name}: neither Tavrel.dll, KERNEL32 nor the C runtime")
  endif()
endforeach()
if(NOT "Tavrel.dll" IN_LIST host_imports)
  list(APPEND failures "${host_name} does not import Tavrel.dll")
endif()

# The version resource's strings are UTF-16: "FileVersion", then its value.
file(STRINGS "${DLL}" texts ENCODING UTF-16LE REGEX "^(FileVersion|[0-9]+\\.[0-9]+\\.[0-9]+)$")
list(FIND texts "FileVersion" at)
if(at GREATER_EQUAL 0)
  math(EXPR at "${at} + 1")
  list(GET texts ${at} file_version)
endif()
if(NOT file_version STREQUAL VERSION)
  list(APPEND failures "Tavrel.dll's version resource gives FileVersion '${file_version}', not ${VERSION}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "\n  ${text}")
endif()
list(LENGTH exports count)
list(LENGTH c_exports c_count)
message(STATUS "Tavrel.dll ${file_version} (${ARCH}): ${count} exports, the members of CTavrelImp and "
               "${c_count} functions of the C interface; imports ${dll_imports}")
