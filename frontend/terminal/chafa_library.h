#pragma once
// chafa, loaded when the terminal player first draws or looks the terminal up, and not before:
// every other subcommand then starts without it and the GLib and PCRE2 it brings, whose
// loading and binding were a good part of a shot's start-up. As for SDL
// (frontend/window/sdl_library.h), the library is opened by its soname, every function the
// terminal player calls is named here, and kx98 does not link it, so that the build refuses a
// call that bypasses the list.
#include <chafa.h>

namespace kx98::chafa {

#define KX98_CHAFA_FUNCTIONS(X)                    \
  X(chafa_set_n_threads)                           \
  X(chafa_term_db_get_default)                     \
  X(chafa_term_db_detect)                          \
  X(chafa_term_db_get_fallback_info)               \
  X(chafa_term_info_supplement)                    \
  X(chafa_term_info_have_seq)                      \
  X(chafa_term_info_unref)                         \
  X(chafa_symbol_map_new)                          \
  X(chafa_symbol_map_add_by_tags)                  \
  X(chafa_symbol_map_remove_by_tags)               \
  X(chafa_symbol_map_unref)                        \
  X(chafa_canvas_config_new)                       \
  X(chafa_canvas_config_unref)                     \
  X(chafa_canvas_config_set_geometry)              \
  X(chafa_canvas_config_set_cell_geometry)         \
  X(chafa_canvas_config_set_pixel_mode)            \
  X(chafa_canvas_config_set_canvas_mode)           \
  X(chafa_canvas_config_set_symbol_map)            \
  X(chafa_canvas_config_set_dither_mode)           \
  X(chafa_canvas_config_set_work_factor)           \
  X(chafa_canvas_config_set_preprocessing_enabled) \
  X(chafa_canvas_config_set_optimizations)         \
  X(chafa_canvas_new)                              \
  X(chafa_canvas_unref)                            \
  X(chafa_canvas_draw_all_pixels)                  \
  X(chafa_canvas_print)
// GLib's, which chafa's printed text comes in: from the GLib chafa itself loads.
#define KX98_GLIB_FUNCTIONS(X) X(g_string_free)

// chafa's functions, under their own names.
struct Library {
#define KX98_CHAFA_POINTER(name) decltype(&::name) name = nullptr;
  KX98_CHAFA_FUNCTIONS(KX98_CHAFA_POINTER)
  KX98_GLIB_FUNCTIONS(KX98_CHAFA_POINTER)
#undef KX98_CHAFA_POINTER
};

// Loads chafa on the first call and returns its functions, the same each time; throws Failure
// saying why when it cannot be loaded, and which package brings it.
const Library& library();
inline const Library& lib() {
  return library();
}

}  // namespace kx98::chafa
