# Windows only: the plug-in, driven by the stand-in host under Wine, and ravelin.exe convert and
# append the same selection of messages; the two mailboxes must be byte-identical.
#   cmake -DEMULATOR=wine-run -DHOST=ravelin_host.exe -DDLL=Ravelin.dll -DRAVELIN=ravelin.exe
#         -DEXAMPLES=dir -DWORKDIR=dir -P plugin_identity.cmake
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}/plugin" "${WORKDIR}/msgs")
file(COPY_FILE "${DLL}" "${WORKDIR}/plugin/Ravelin.dll")
file(GLOB examples "${EXAMPLES}/*.alm")
foreach(example ${examples})
    get_filename_component(name "${example}" NAME)
    file(COPY_FILE "${example}" "${WORKDIR}/msgs/${name}")
endforeach()

# Wine sees the Unix root as drive Z:.
function(windows_path out path)
    string(REPLACE "/" "\\" path "${path}")
    set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()
windows_path(dll "${WORKDIR}/plugin/Ravelin.dll")
windows_path(msgs "${WORKDIR}/msgs/")
windows_path(mailbox "${WORKDIR}/plugin.dat")
# The plug-in's one setting, in the settings file beside the DLL.
file(WRITE "${WORKDIR}/plugin/Ravelin.ini" "[GENERAL]\r\nMailBoxFileName=\"${mailbox}\"\r\n")

# Runs the host on one command over `entries`; the plug-in writes plugin.dat.
function(run_plugin parameter entries)
    string(REPLACE ";" " " selection "${entries}")
    file(WRITE "${WORKDIR}/script.txt"
        "load ${dll}\nstartup\nmenu 102 0\nmailbox ${msgs}\nselect ${selection}\n"
        "run ${parameter}\ncleanup\nunload\n")
    execute_process(COMMAND ${EMULATOR} "${HOST}" script.txt WORKING_DIRECTORY "${WORKDIR}"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out MATCHES "run param=${parameter} ")
        message(FATAL_ERROR "host run failed (${status}):\n${out}${err}")
    endif()
endfunction()

function(run_ravelin command mailbox entries)
    set(paths)
    foreach(entry ${entries})
        list(APPEND paths "msgs/${entry}.alm")
    endforeach()
    execute_process(COMMAND ${EMULATOR} "${RAVELIN}" ${command} -o ${mailbox} ${paths}
        WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE status OUTPUT_VARIABLE out
        ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
        message(FATAL_ERROR "ravelin ${command} failed (${status}):\n${out}${err}")
    endif()
endfunction()

function(expect_same what expected actual)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORKDIR}/${expected}"
        "${WORKDIR}/${actual}" RESULT_VARIABLE differ)
    if(differ)
        message(FATAL_ERROR "${what}: ${actual} differs from the plug-in's ${expected}")
    endif()
endfunction()

# Convert, in a selection order that is not the name order.
set(first 0003 0001 0005 0002 0004)
run_plugin(0 "${first}")
file(COPY_FILE "${WORKDIR}/plugin.dat" "${WORKDIR}/plugin-convert.dat")
run_ravelin(convert cli.dat "${first}")
expect_same(convert plugin-convert.dat cli.dat)

# Append onto that mailbox.
set(second 0004 0002)
run_plugin(1 "${second}")
run_ravelin(append cli.dat "${second}")
expect_same(append plugin.dat cli.dat)
file(SIZE "${WORKDIR}/plugin-convert.dat" convert_size)
file(SIZE "${WORKDIR}/plugin.dat" append_size)
if(NOT append_size GREATER convert_size)
    message(FATAL_ERROR "append wrote no more than convert")
endif()
message(STATUS "plug-in and ravelin.exe agree: convert ${convert_size} bytes, append ${append_size} bytes")
