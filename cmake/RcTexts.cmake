# The Linux programs' texts that are the Windows programs' words, made from
# the Windows resources at build time so that the .rc stays their one source.
# tolvane_rc_texts(target list header namespace) makes header (in the build
# tree, on target's include path) from the list in this folder; a changed
# .rc, list or generator remakes it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(tolvane_rc_texts target list header namespace)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/rc_texts)
    set(out ${dir}/${header})
    add_custom_command(
        OUTPUT ${out}
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/rc_texts.py
            --rc ${PROJECT_SOURCE_DIR}/windows/resources/tolvane.rc
            --list ${CMAKE_CURRENT_SOURCE_DIR}/${list}
            --namespace ${namespace} --out ${out} --depfile ${out}.d
        DEPENDS ${PROJECT_SOURCE_DIR}/tools/rc_texts.py ${CMAKE_CURRENT_SOURCE_DIR}/${list}
        DEPFILE ${out}.d
        COMMENT "Texts from the Windows resources: ${header}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
    target_include_directories(${target} PUBLIC ${dir})
endfunction()
