/*
 * Keeps one process-wide function pointer through which both lookups reach the dialer; until
 * `setFinder` has run, they give null.
 */
#include "presentation/screens/conversations/conversation_dialer.h"

namespace tolvane {

namespace {

// A function-local static is initialised before its first use, even when `setFinder` is called
// during another file's static initialisation.
ConversationDialer::Finder& conversationDialerFinder() {
  static ConversationDialer::Finder finder = nullptr;
  return finder;
}

}  // namespace

void ConversationDialer::setFinder(Finder finder) { conversationDialerFinder() = finder; }

ConversationDialer* ConversationDialer::find() {
  const Finder finder = conversationDialerFinder();
  return finder ? finder(true) : nullptr;
}

ConversationDialer* ConversationDialer::built() {
  const Finder finder = conversationDialerFinder();
  return finder ? finder(false) : nullptr;
}

}  // namespace tolvane
