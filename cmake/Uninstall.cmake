# Removes the files listed in an install manifest, then the bundle folders they leave empty.
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} not found (run cmake --install first)")
endif()

file(STRINGS "${MANIFEST}" installedFiles)
set(folders)
foreach(file IN LISTS installedFiles)
    set(path "$ENV{DESTDIR}${file}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(STATUS "Removing ${path}")
        file(REMOVE "${path}")
    endif()
    # Folders inside "Name.vst3" or "Name.lv2", but never ~/.vst3 or ~/.lv2 themselves.
    get_filename_component(dir "${path}" DIRECTORY)
    while(dir MATCHES "[^/]\\.(vst3|lv2)(/|$)")
        list(APPEND folders "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
endforeach()

list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)   # children sort after their parents; remove them first
foreach(dir IN LISTS folders)
    file(GLOB left "${dir}/*" "${dir}/.*")
    if(IS_DIRECTORY "${dir}" AND NOT left)
        file(REMOVE_RECURSE "${dir}")
    endif()
endforeach()
