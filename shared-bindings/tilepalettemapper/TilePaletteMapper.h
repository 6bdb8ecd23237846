// tilepalettemapper.TilePaletteMapper.
#pragma once

#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

extern const kv_obj_type_t tilepalettemapper_tilepalettemapper_type;

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              kv_obj_t pixel_shader, uint16_t input_color_count);
// items: len integers, already checked against the shader's range; entries
// beyond len keep their values. The cell is redrawn.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self, uint16_t x,
                                                                uint16_t y, size_t len, const kv_obj_t *items);
// A new tuple of input_color_count integers.
kv_obj_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                    uint16_t x, uint16_t y);
