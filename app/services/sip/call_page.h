#pragma once

// The call page's path. The engine compares the window's top page with it (a ringing call whose page is on
// top needs no system alert); the window's route table names the call page by it, so the two never differ.

namespace tolvane {

inline constexpr char kCallPagePath[] = "/call";

}  // namespace tolvane
