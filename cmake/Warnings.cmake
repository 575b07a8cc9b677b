function(nalor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
        -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
        -Wimplicit-fallthrough -Wformat=2)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC 12 reports std::string internals at -O2 (its bug 105329) as -Wrestrict.
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(NALOR_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
