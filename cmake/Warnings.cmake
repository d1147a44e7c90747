# Warnings apply to our own targets only, never to third-party code.
add_library(lum_warnings INTERFACE)
target_compile_options(lum_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
