#include "kfga_polyeval.h"
