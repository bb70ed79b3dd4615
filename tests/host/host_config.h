#pragma once

namespace tolvane::test {

// The configuration file the real program reads at start-up, in the test's HOME, naming a backend that
// nothing answers: the program starts and shows its window without signing anyone in.
void writeHostConfig();

}  // namespace tolvane::test
