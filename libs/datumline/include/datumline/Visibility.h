// Visibility of the referencing interfaces and of the classes that callers
// test by run-time cast.
//
// The interfaces are defined entirely in headers and compiled into Datumline,
// the CRS plug-in and hosts alike. Each of those shared objects is built with
// hidden symbols by default; an interface whose type information and virtual
// tables stayed hidden would still cast within one object, but the dynamic
// linker could not merge its copies. DATUMLINE_VISIBLE gives every interface
// and every class used in a dynamic cast or a catch across objects default
// visibility, so there is one type per process and casts and catches work
// between Datumline, the plug-in and a host.
#ifndef DATUMLINE_VISIBILITY_H
#define DATUMLINE_VISIBILITY_H

#define DATUMLINE_VISIBLE __attribute__((visibility("default")))

#endif
