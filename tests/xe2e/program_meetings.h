#pragma once

// The meetings that the meeting cases and the meeting bench join in the real program, seeded into the backend
// double before Avery signs in: Avery (user 101) may read and create meetings, and another organisation holds
// two live meetings joined by their links, "lobby-42" (code "lobby-code"), whose waiting room holds guests
// until its host admits them, and "sync-77" (code "sync-code"), open to all.

#include "doubles/backend/backend_double.h"

namespace tolvane::test {

inline void seedJoinableMeetings(BackendDouble& backend) {
  backend.control("POST", QStringLiteral("/accounts/permissions"),
                  {{"user_id", 101}, {"permissions", {"meeting.read", "meeting.create"}}});
  backend.control(
      "POST", QStringLiteral("/meetings/seed"),
      {{"organization_id", 99},
       {"meetings",
        {{{"slug", "lobby-42"}, {"join_code", "lobby-code"}, {"title", "Lobby"}, {"status", "live"},
          {"type", "instant"}, {"host_user_id", 990}, {"host", {{"id", 990}, {"name", "Hana Host"}, {"email", "hana@demo.test"}}},
          {"settings", {{"waiting_room", true}}}},
         {{"slug", "sync-77"}, {"join_code", "sync-code"}, {"title", "Sync"}, {"status", "live"},
          {"type", "instant"}, {"host_user_id", 990}, {"host", {{"id", 990}, {"name", "Hana Host"}, {"email", "hana@demo.test"}}},
          {"settings", tolvane::Json::object()}}}}});
}

}  // namespace tolvane::test
