// SPDX-License-Identifier: Apache-2.0
// Registration of the embedded layouts with the toolkit's resource system through
// the in-memory file system.
#pragma once

#include <wx/string.h>

struct EmbeddedUnit;

namespace tokra {

// Memory file-system name of a unit's file (without the "memory:" prefix).
wxString MemoryResourceName(const char* unit, const char* file);

// Adds the unit's files to the memory file system and loads its layout.
bool RegisterLayoutUnit(const EmbeddedUnit& unit);

// Registers every embedded unit in order, once per process; false if any layout failed.
bool RegisterEmbeddedLayouts();

}  // namespace tokra
