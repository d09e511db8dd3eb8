// The benchmark pictures, made the same way on every run: the kinds of
// drawing people make, mostly at the largest size the tool takes, 1290 x 810.
#pragma once

#include "model/pcx_model.h"

picture dense_drawing();      // dense hatched cells: 60 areas
picture solid_area();         // one solid area that fills it
picture box_grid();           // 64 filled boxes, well apart
picture crossing_outlines();  // thin crossing lines: one piece beyond a fill's budget
picture colouring_page();     // thick anti-aliased outlines: 40 shapes
picture spirals();            // tight spirals: the deepest fills
picture text_strokes();       // short strokes in rows, as text
picture speckles();           // speckle noise: more than 64 areas, refused
picture small_drawing();      // 200 x 150
picture nearly_empty();       // the largest picture, three dots
