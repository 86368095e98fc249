// SPDX-License-Identifier: Apache-2.0
#include "xrc_registration.h"

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/xrc/xmlres.h>

#include "embedded_resources.h"

namespace {

const char kProbeFile[] = "XRC_resource/dummy_file";

// Installs a memory file-system handler unless one already answers.
void EnsureMemoryHandler() {
  static const char probe[] = "dummy one";
  wxMemoryFSHandler::AddFile(kProbeFile, probe, sizeof probe - 1);
  wxFileSystem fileSystem;
  wxFSFile* opened = fileSystem.OpenFile(wxString("memory:") + kProbeFile);
  const bool installed = opened != nullptr;
  delete opened;
  wxMemoryFSHandler::RemoveFile(kProbeFile);
  if (!installed) wxFileSystem::AddHandler(new wxMemoryFSHandler);
}

}  // namespace

wxString tokra::MemoryResourceName(const char* unit, const char* file) {
  return wxString("XRC_resource/") + unit + "$" + file;
}

bool tokra::RegisterLayoutUnit(const EmbeddedUnit& unit) {
  EnsureMemoryHandler();
  for (const EmbeddedFile& file : unit.files) {
    wxMemoryFSHandler::AddFile(tokra::MemoryResourceName(unit.name, file.name), file.data, file.size);
  }
  const EmbeddedFile& layout = unit.files.back();
  return wxXmlResource::Get()->Load("memory:" + tokra::MemoryResourceName(unit.name, layout.name));
}

bool tokra::RegisterEmbeddedLayouts() {
  // The memory file system refuses a second file of the same name, so the units are
  // registered once per process however often start-up code runs.
  static const bool all = [] {
    bool loaded = true;
    for (const EmbeddedUnit& unit : tokra::EmbeddedUnits()) loaded = tokra::RegisterLayoutUnit(unit) && loaded;
    return loaded;
  }();
  return all;
}
