#pragma once

// The event editor's members, for a meeting: those chosen as chips (a tap on one takes it out), a search
// over the organisation's colleagues, and the colleagues found as tiles to tick, with a placeholder while
// they load. What is chosen stays the editor's: the picker asks for it and tells of each tap.

#include "models/calendar_event_model.h"
#include "models/team_chat_user_model.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace tolvane {

class CalendarController;
struct EventDraft;

class EventMemberPicker : public QObject {
  Q_OBJECT
 public:
  struct Editor {
    // The event being edited, with the members chosen so far.
    std::function<const EventDraft&()> draft;
    // A chip or a tile tapped: the member taken in or out.
    std::function<void(const TeamChatUserModel& colleague)> toggle;
  };

  // Adds the caption, the chips, the search and the list to the end of `column`, whose widget is `form`.
  EventMemberPicker(CalendarController* controller, CalendarEventType type, Editor editor, QWidget* form,
                    QVBoxLayout* column);

  QLineEdit* search() const { return search_; }
  // The chips and the list drawn again from what is chosen and the colleagues now known.
  void render();

 private:
  void renderChips(const QList<TeamChatUserModel>& colleagues, const QList<TeamChatUserModel>& chosen);

  QPointer<CalendarController> controller_;
  CalendarEventType type_;
  Editor editor_;
  QWidget* chips_;
  QLineEdit* search_;
  QWidget* list_;
};

}  // namespace tolvane
