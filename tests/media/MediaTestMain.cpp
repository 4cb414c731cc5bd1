// The media tests' entry: death tests re-run the program in a fresh process (SDL and Mesa keep
// threads that a plain fork would not carry), and the run ends through the orderly end, so that
// the back-ends shut down as in the editor.
#include <SDL.h>
#include <gtest/gtest.h>

#include "MediaTest.h"
#include "MekBase.h"

void MediaTest::Drain() {
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MekBase::End(RUN_ALL_TESTS());
}
