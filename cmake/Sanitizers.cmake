# Sanitizers instrument the project's own code; JUCE stays uninstrumented, which ASan and UBSan allow.
function(qirel_sanitize target)
    if(QIREL_SANITIZE)
        # Under this instrumentation GCC 12 reports uninitialised reads inside libstdc++'s std::regex
        # that are none; the uninstrumented build keeps the warning.
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                               -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
        target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    elseif(QIREL_TSAN)
        # Under this instrumentation GCC 12 reports a use after free inside JUCE's HeapBlock that is
        # none; the uninstrumented build keeps the warning.
        target_compile_options(${target} PRIVATE -fsanitize=thread -Wno-use-after-free)
        target_link_options(${target} PUBLIC -fsanitize=thread)
    endif()
endfunction()

# ThreadSanitizer must see every synchronisation, JUCE's own threads and events included, or it
# reports races that are none; so JUCE is instrumented too in that build.
if(QIREL_TSAN AND TARGET juce_modules)
    target_compile_options(juce_modules PRIVATE -fsanitize=thread)
endif()
