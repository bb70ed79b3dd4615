// The test host program's engine: the test embedding, its events written to the file named by
// TOLVANE_TEST_HOST_TRACE so that the test that started the program can follow its start-up.
#include "test_engine_embedding.h"

#include <cstdlib>

namespace tolvane::host::win32 {

std::unique_ptr<EngineEmbedding> createEngineEmbedding() {
  const wchar_t* trace = _wgetenv(L"TOLVANE_TEST_HOST_TRACE");
  return std::make_unique<win32_test::TestEngineEmbedding>(trace != nullptr ? trace : L"");
}

}  // namespace tolvane::host::win32
