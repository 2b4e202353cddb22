#pragma once
// One reset of every process-wide state the tests touch, in one order: the top
// layers first (the version check, the SDK kind, the capture cache), then the UI
// root and its settings, the message bus, the asset system, the frame's labels and
// lines, input, web-request time-outs and the application state. A fixture calls it
// in SetUp (a test starts as a fresh process would) and in TearDown (the next
// program in the same process finds nothing left behind).
//
//   void SetUp() override { qeltest::ResetGlobals(); plat::Application::SetPlatform(...); }
//   void TearDown() override { engine.reset(); qeltest::ResetGlobals(); }
//
// Main thread only. It destroys no engine or scene object: destroy those first,
// since UI objects and listeners they own are dropped here.
namespace qeltest {

void ResetGlobals();

}  // namespace qeltest
