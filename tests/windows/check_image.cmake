# Checks the launcher's PE32+ headers and imports:
#   cmake -DEXE=<exe> -DOBJDUMP=<objdump> [-DSUBSYSTEM=<8 hex digits, default console>] -P ...
if(NOT DEFINED SUBSYSTEM)
  set(SUBSYSTEM 00000003)
endif()
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
set(expected
  "Magic[ \t]+020b"
  "Subsystem[ \t]+${SUBSYSTEM}"
  "SizeOfStackReserve[ \t]+0+968000"
  "SizeOfStackCommit[ \t]+0+1000"
  "HIGH_ENTROPY_VA"
  "DYNAMIC_BASE"
  "NX_COMPAT"
  "large address aware")
foreach(pattern IN LISTS expected)
  if(NOT headers MATCHES "${pattern}")
    message(FATAL_ERROR "${EXE}: headers lack ${pattern}")
  endif()
endforeach()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports TOLOWER)
list(SORT imports)
if(NOT imports STREQUAL "kernel32.dll;msvcrt.dll;shell32.dll")
  message(FATAL_ERROR "${EXE}: imports ${imports}, expected KERNEL32, msvcrt and SHELL32 only")
endif()
message(STATUS "image ok: ${imports}")
