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
// Main thread only. It destroys no engine or scene object, but it disposes every
// UI object under the UI root and drops every bus listener: a component that still
// holds one must not run again afterwards (destroy its engine, or never step it).
namespace qeltest {

void ResetGlobals();

}  // namespace qeltest
