#pragma once

// Makes sign-in, sign-out and account switching drive the SIP lanes (the core's SipLaneControl seam).
// Installed at start-up right after the session bridges; a seam a test put first is left alone.

namespace tolvane {

void installSipLaneBridge();

}  // namespace tolvane
