function(qirel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The engine's and the packet's arithmetic is fixed to the bit: no a * b + c may be fused into one
# rounding, which GCC and Clang otherwise do wherever the target has FMA (arm64, x86-64-v3).
function(qirel_exact_float target)
    target_compile_options(${target} PUBLIC -ffp-contract=off)
endfunction()
