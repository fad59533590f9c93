# Checks the demo product's resources as windres reads them back from the executable:
# cmake -DEXE=<exe> -DWINDRES=<windres> -P ...
execute_process(COMMAND ${WINDRES} -i ${EXE} -O rc OUTPUT_VARIABLE rc RESULT_VARIABLE result
  ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "windres cannot read the resources of ${EXE}")
endif()
set(expected
  "0, 1, 7,\t /\\* Has 7 elements"
  "\"\\\\020\\\\020\\\\000\\\\000\", 1, 32"
  "\"\\\\030\\\\030\\\\000\\\\000\", 1, 32"
  "\"\\\\040\\\\040\\\\000\\\\000\", 1, 32"
  "\"\\\\060\\\\060\\\\000\\\\000\", 1, 32"
  "\"\\\\100\\\\100\\\\000\\\\000\", 1, 32"
  "\"\\\\200\\\\200\\\\000\\\\000\", 1, 32"
  "\"\\\\000\\\\000\\\\000\\\\000\", 1, 32"
  "FILEVERSION 1, 20, 0, 0"
  "PRODUCTVERSION 1, 20, 0, 0"
  "FILEFLAGSMASK 0x3f"
  "FILEOS 0x4"
  "FILETYPE 0x1"
  "BLOCK \"000004B0\""
  "VALUE \"CompanyName\", \"Brindlemoor\""
  "VALUE \"ProductName\", \"Brindlemoor Quillfeather\""
  "VALUE \"FileDescription\", \"[^\"]+\""
  "VALUE \"FileVersion\", \"1.20.0.0\""
  "VALUE \"ProductVersion\", \"1.20.0.0\""
  "VALUE \"OriginalFilename\", \"Quillfeather.exe\""
  "VALUE \"InternalName\", \"Quillfeather\""
  "VALUE \"LegalCopyright\", \"[^\"]*Brindlemoor[^\"]*\""
  "VALUE \"Translation\", 0x0, 1200"
  "1 24 /\\* RT_MANIFEST \\*/"
  "assemblyIdentity type=\"\"win32\"\" name=\"\"[^\"]+\"\" version=\"\"1.0.0.0\"\""
  "e2011457-1546-43c5-a5fe-008deee3d3f0"
  "35138b9a-5d96-4fbd-8e2d-a2440225f93a"
  "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38"
  "1f676c76-80e1-4239-95bb-83d0f6d0da78"
  "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"
  "<longPathAware xmlns=\"\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"\">true</longPathAware>"
  "name=\"\"Microsoft.Windows.Common-Controls\"\" version=\"\"6.0.0.0\"\""
  "requestedExecutionLevel level=\"\"asInvoker\"\" uiAccess=\"\"false\"\"")
foreach(pattern IN LISTS expected)
  if(NOT rc MATCHES "${pattern}")
    message(FATAL_ERROR "${EXE}: resources lack [${pattern}]")
  endif()
endforeach()
message(STATUS "resources ok")
