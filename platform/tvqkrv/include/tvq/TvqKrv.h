// The imaging SDK stand-in in one include.
#ifndef TVQ_TVQKRV_H
#define TVQ_TVQKRV_H

#include "tvq/Buffer2D.h"
#include "tvq/Error.h"
#include "tvq/FileInfo.h"
#include "tvq/Hash.h"
#include "tvq/IOStream.h"
#include "tvq/Memory.h"
#include "tvq/Stats.h"
#include "tvq/Sync.h"
#include "tvq/View.h"

#endif
