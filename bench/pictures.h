// The benchmark pictures, made the same way on every run: the largest picture
// the tool takes, 1290 x 810, as (a) a dense line drawing of 60 areas, (b)
// one solid area that fills it and (c) a grid of 64 filled boxes.
#pragma once

#include "model/pcx_model.h"

picture dense_drawing();
picture solid_area();
picture box_grid();
