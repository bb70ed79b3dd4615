// Anchor of the platform library; each platform layer lives in its own folder beside this file.
namespace tolvane::platform {
const char* libraryName() { return "tolvane_platform"; }
}  // namespace tolvane::platform
