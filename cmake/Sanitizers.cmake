if(LUM_ASAN AND LUM_TSAN)
  message(FATAL_ERROR "LUM_ASAN and LUM_TSAN cannot be combined")
endif()

if(LUM_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(LUM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The sanitizer's settings for threads that run inside uninstrumented
# libraries (libvips, GLib's main loop). Every library that starts such
# threads links this, so each program holding one gets the settings once: the
# sanitizer looks its hooks up in the executable.
add_library(lum_tsan_settings INTERFACE)
if(LUM_TSAN)
  target_sources(lum_tsan_settings INTERFACE ${PROJECT_SOURCE_DIR}/host/platform/mac/common/tsan_settings.cpp)
endif()

# Coverage instrumentation must reach the code under test, not only the
# fuzz entry points.
if(LUM_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
