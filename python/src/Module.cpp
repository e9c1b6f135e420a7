// The bapdb Python module's native part, bapdb._bapdb; the package bapdb re-exports it.
#include <pybind11/pybind11.h>

#include "Database.h"
#include "Message.h"
#include "bapdb-ext/Version.h"
#include "bapdb/BapDb.h"

namespace BapPy {
void BindColumns(pybind11::module_& m);  // Columns.cpp
}

PYBIND11_MODULE(_bapdb, m) {
    m.doc() = "BAP descriptions and payload decoding (the native part of the bapdb package)";
    m.attr("__version__") = BAPDB_VERSION_TEXT;
    m.attr("INTERFACE_VERSION") = pybind11::make_tuple(BAPDB_INTERFACE_MAJOR, BAPDB_INTERFACE_MINOR);
    m.attr("MAX_PAYLOAD") = 4095;
    BapPy::BindMessage(m);
    BapPy::BindDatabase(m);
    BapPy::BindColumns(m);
}
