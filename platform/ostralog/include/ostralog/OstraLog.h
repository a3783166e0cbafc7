// The whole Log library: loggers and exception classes.
#ifndef OSTRALOG_OSTRALOG_H
#define OSTRALOG_OSTRALOG_H

#include "ostralog/Exception.h"
#include "ostralog/Log.h"

#endif  // OSTRALOG_OSTRALOG_H
