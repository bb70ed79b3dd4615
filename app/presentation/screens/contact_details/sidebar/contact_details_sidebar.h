#pragma once

// The contact page's sidebar: who the contact is with a call button, the pictures and videos of the SMS
// conversation, the links found in it and the contact's notes. It shows a ContactSidebarState and holds no
// state of its own; the page builds one beside its feed (panel) or inside its end drawer (drawer).

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>

class QLineEdit;
class QVBoxLayout;

namespace tolvane {

class ContactSidebarState;
struct ContactMediaItem;

class ContactDetailsSidebar : public QFrame {
  Q_OBJECT
 public:
  enum class Form { Panel, Drawer };
  ContactDetailsSidebar(ContactSidebarState* state, Form form, QWidget* parent = nullptr);

  // The all-media dialog: every item, each opening as a click on its thumbnail does; sized to fit the
  // window of `within`.
  static void showAllMedia(const QList<ContactMediaItem>& items, QWidget* within = nullptr);
  // Pictures in the image preview; anything else only when its address is http(s), through the system.
  static QCoro::Task<> openMedia(ContactMediaItem item);
  // The add-note dialog; a Save adds the text.
  void promptAddNote();

 private:
  void rebuildIdentity();
  void rebuildMedia();
  void rebuildLinks();
  void rebuildNotes();

  ContactSidebarState* state_;
  QVBoxLayout* identity_ = nullptr;
  QVBoxLayout* media_ = nullptr;
  QVBoxLayout* links_ = nullptr;
  QVBoxLayout* notes_ = nullptr;
  QWidget* notesCard_ = nullptr;
  QPointer<QLineEdit> linkField_;
};

}  // namespace tolvane
