// SPDX-License-Identifier: Apache-2.0
// Start-up of the manager to its first shown main window (slot enumeration, layouts
// already registered, window construction, show) with 1 and 64 slots, the module calls
// of that start-up alone, and a rebuild of the slot tree with 64 slots, beside a bare
// frame that only shows itself.
#include <benchmark/benchmark.h>

#include <string>

#include <wx/app.h>
#include <wx/frame.h>

#include "app/main_frame.h"
#include "app/my_app.h"
#include "bench_toolkit.h"
#include "p11sim_control.h"
#include "startup_scenario.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"
#include "views/slot_tree.h"

namespace {

// The stand-in loaded with `slots` slots, and the process's registry holding them.
bool PrepareModule(int slots) {
  if (p11sim_load_scenario_text(StartupScenario(slots).c_str()) != CKR_OK) return false;
  if (tokra::ProcessFunctionList() == nullptr) tokra::SetProcessFunctionList(LoadModule());
  return tokra::ProcessFunctionList() != nullptr && SlotRegistry::Instance().EnumerateSlots();
}

void ShowAndSettle(wxFrame* frame) {
  frame->Show();
  wxTheApp->Yield(true);
}

void CloseWindow(wxFrame* frame) {
  frame->Destroy();
  wxTheApp->Yield(true);
}

void BM_BareFrameShown(benchmark::State& state) {
  if (!EnsureToolkit()) return state.SkipWithError("no display");
  for (auto _ : state) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(800, 600));
    ShowAndSettle(frame);
    state.PauseTiming();
    CloseWindow(frame);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareFrameShown)->Unit(benchmark::kMillisecond);

void BM_ManagerStartupShown(benchmark::State& state) {
  const int slots = static_cast<int>(state.range(0));
  if (!EnsureToolkit()) return state.SkipWithError("no display");
  if (!PrepareModule(slots)) return state.SkipWithError("stand-in module not ready");
  for (auto _ : state) {
    // The process's registry is filled once; a fresh one repeats the enumeration's work.
    SlotRegistry enumeration(tokra::kModuleFileName);
    enumeration.EnumerateSlots();
    wxMainFrame* frame = tokra::CreateMainWindow(BenchPaths());
    ShowAndSettle(frame);
    state.PauseTiming();
    CloseWindow(frame);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ManagerStartupShown)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

// What start-up asks of the module: the enumeration (slot and token information, key
// sizes, the extension table per slot) and the tree's login query per slot.
void BM_ModuleCallsAtStartup(benchmark::State& state) {
  const int slots = static_cast<int>(state.range(0));
  if (!PrepareModule(slots)) return state.SkipWithError("stand-in module not ready");
  for (auto _ : state) {
    SlotRegistry enumeration(tokra::kModuleFileName);
    enumeration.EnumerateSlots();
    for (const auto& [id, record] : enumeration.slots()) benchmark::DoNotOptimize(record->IsLoggedIn());
  }
}
BENCHMARK(BM_ModuleCallsAtStartup)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_SlotTreeRebuild(benchmark::State& state) {
  const int slots = static_cast<int>(state.range(0));
  if (!EnsureToolkit()) return state.SkipWithError("no display");
  if (!PrepareModule(slots)) return state.SkipWithError("stand-in module not ready");
  wxMainFrame* frame = tokra::CreateMainWindow(BenchPaths());
  ShowAndSettle(frame);
  for (auto _ : state) frame->Tree()->Rebuild(0);
  state.counters["items"] = static_cast<double>(frame->Tree()->GetCount());
  CloseWindow(frame);
}
BENCHMARK(BM_SlotTreeRebuild)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
