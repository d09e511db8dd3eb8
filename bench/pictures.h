// The benchmark pictures, made the same way on every run: the largest picture
// the tool takes, 1290 x 810, as (a) a dense line drawing of 60 areas and (b)
// one solid area that fills it.
#pragma once

#include "model/pcx_model.h"

picture dense_drawing();
picture solid_area();
