// Anchor of the stack library; the stack's own files live in the folders beside it.
namespace varrow {
const char* libraryName() { return "varrow"; }
}  // namespace varrow
