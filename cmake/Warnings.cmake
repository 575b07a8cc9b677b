function(nalor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
        -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
        -Wimplicit-fallthrough -Wformat=2)
    if(NALOR_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
