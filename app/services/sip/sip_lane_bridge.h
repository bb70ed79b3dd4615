#pragma once

// Makes sign-in, sign-out and account switching drive the SIP lanes (the core's SipLaneControl seam).
// Installed with the other session bridges; a seam a test put first is left alone.

namespace tolvane {

void installSipLaneBridge();

}  // namespace tolvane
