cmake_minimum_required(VERSION 3.25)
# Checks Tavrel.dll with objdump -p:
# - its export table holds exactly the members of CTavrelImp that a host
#   uses (constructors, assignment, destructor, table of virtual operations,
#   its type information, and the eight operations, under their decorated
#   names with the interface's argument types) and the functions of the C
#   interface and of the Windows loader (tavrel_win.h), and nothing of the
#   module routines or of the runtime;
# - it and the given programs import only system DLLs (no MinGW runtime DLL:
#   libgcc, libstdc++ and winpthread are linked in statically), the programs
#   at most Tavrel.dll besides; HOSTS must import it.
#
#   cmake -DOBJDUMP=<objdump> -DDLL=<Tavrel.dll> -DHOSTS=<a.exe|b.exe>
#         [-DPROGRAMS=<c.exe|...>] -P CheckExports.cmake
set(expected_exports
  _ZN10CTavrelImpC1Ev                                 # CTavrelImp()
  _ZN10CTavrelImpC2Ev
  _ZN10CTavrelImpC1ERKS_                              # CTavrelImp(const CTavrelImp&)
  _ZN10CTavrelImpC2ERKS_
  _ZN10CTavrelImpaSERKS_                              # operator=(const CTavrelImp&)
  _ZN10CTavrelImpD0Ev                                 # ~CTavrelImp(), deleting
  _ZN10CTavrelImpD1Ev                                 # ~CTavrelImp(), complete
  _ZN10CTavrelImpD2Ev                                 # ~CTavrelImp(), base
  _ZTV10CTavrelImp                                    # table of virtual operations
  _ZTI10CTavrelImp                                    # type information
  _ZN10CTavrelImp14X_IMG_xFreeMemEPv                  # (void*)
  _ZN10CTavrelImp17X_IMG_CompressBmpEPKhPPhPmm        # (const uchar*, uchar**, ulong*, ulong)
  _ZN10CTavrelImp19X_IMG_CompressMovieEPKcmPPhPmmm    # (const char*, ulong, uchar**, ulong*, ulong, ulong)
  _ZN10CTavrelImp16X_IMG_ExtractBmpEPKhPPhPmm         # (const uchar*, uchar**, ulong*, ulong)
  _ZN10CTavrelImp18X_IMG_ExtractMovieEPKhPcPmm        # (const uchar*, char*, ulong*, ulong)
  _ZN10CTavrelImp23X_IMG_ExtractMovieByIdxEPKhPPhtm   # (const uchar*, uchar**, ushort, ulong)
  _ZN10CTavrelImp18X_IMG_GetLastErrorEv               # ()
  _ZN10CTavrelImp7ReleaseEv                           # ()
  tavrel_compress_bmp                                 # the C interface (tavrel_c.h)
  tavrel_extract_bmp
  tavrel_build_movie
  tavrel_extract_movie
  tavrel_extract_frame
  tavrel_movie_info
  tavrel_movie_from_frames
  tavrel_choose_key
  tavrel_key_census_open
  tavrel_key_census_add
  tavrel_key_census_choose
  tavrel_key_census_judge
  tavrel_key_census_close
  tavrel_movie_builder_open
  tavrel_movie_builder_add
  tavrel_movie_builder_finish
  tavrel_movie_builder_close
  tavrel_frames_open
  tavrel_frames_next
  tavrel_frames_close
  tavrel_error_reason
  tavrel_free
  tavrel_error_name
  tavrel_set_max_pixels
  tavrel_load_bitmap                                  # the Windows loader (tavrel_win.h)
  tavrel_load_bitmap_file
  tavrel_open_movie
  tavrel_movie_frames
  tavrel_movie_bitmap
  tavrel_close_movie)
set(system_dll "^(KERNEL32|GDI32|USER32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")

set(failures "")

include("${CMAKE_CURRENT_LIST_DIR}/PeDump.cmake")

# Exports: the rows of the name pointer table, up to the next empty line.
dump("${DLL}" lines)
set(exports "")
set(in_table FALSE)
foreach(l IN LISTS lines)
  if(l MATCHES "^<Ordinal/Name Pointer> Table")
    set(in_table TRUE)
  elseif(in_table AND l MATCHES "^[ \t]*< *[0-9]+> (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" name)
    list(APPEND exports "${name}")
  elseif(in_table)
    set(in_table FALSE)
  endif()
endforeach()

set(missing ${expected_exports})
list(REMOVE_ITEM missing ${exports})
set(extra ${exports})
list(REMOVE_ITEM extra ${expected_exports})
if(missing)
  list(JOIN missing ", " missing)
  list(APPEND failures "Tavrel.dll does not export: ${missing}")
endif()
if(extra)
  list(JOIN extra ", " extra)
  list(APPEND failures "Tavrel.dll exports more than the class and the C interface: ${extra}")
endif()

imports("${lines}" dll_imports)
foreach(name IN LISTS dll_imports)
  if(NOT name MATCHES "${system_dll}")
    list(APPEND failures "Tavrel.dll imports ${name}, not a system DLL")
  endif()
endforeach()

string(REPLACE "|" ";" HOSTS "${HOSTS}")
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
foreach(program IN LISTS HOSTS PROGRAMS)
  get_filename_component(program_name "${program}" NAME)
  dump("${program}" lines)
  imports("${lines}" program_imports)
  foreach(name IN LISTS program_imports)
    if(NOT name MATCHES "${system_dll}" AND NOT name STREQUAL "Tavrel.dll")
      list(APPEND failures "${program_name} imports ${name}, not a system DLL")
    endif()
  endforeach()
  if(program IN_LIST HOSTS AND NOT "Tavrel.dll" IN_LIST program_imports)
    list(APPEND failures "${program_name} does not import Tavrel.dll")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "\n  ${text}")
endif()
list(LENGTH exports count)
message(STATUS "Tavrel.dll: ${count} exports, imports ${dll_imports}")
