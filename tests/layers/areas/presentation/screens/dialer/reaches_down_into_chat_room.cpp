// The dialer shows the chat room below it in its pane, as it may.
#include "presentation/screens/chat_room/chat_room_page.h"
#include "presentation/screens/dialer/dialer_controller.h"
