// The chat room reaches up into the dialer that shows it in the shell's pane.
#include "presentation/screens/chat_room/chat_room_page.h"
#include "presentation/screens/dialer/dialer_controller.h"
