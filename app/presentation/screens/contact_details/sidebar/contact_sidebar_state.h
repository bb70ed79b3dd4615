#pragma once

// The state of a contact page's sidebar: the media and links of the SMS conversation, the contact's notes,
// which cards are open, the link search, the narrow layout's drawer and the call action. The contact page
// owns one, tells it the contact (`showContact`) and the conversation's messages (`rebuildFromMessages`),
// and lends it its drawer (`attachDrawer`).

#include "core/clock.h"
#include "core/observable.h"
#include "models/contact_model.h"
#include "models/note_model.h"
#include "presentation/screens/contact_details/sidebar/contact_sidebar_items.h"
#include "services/contacts/notes_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

namespace tolvane {

struct ContactSidebarPorts {
  // Places a call to a number already prepared for dialling.
  std::function<void(const QString& number)> dial;
  // The program's: through the dialer when it exists.
  static ContactSidebarPorts program();
};

// How the sidebar reaches the page's end drawer (narrow layout); any of them may be left empty.
struct ContactSidebarDrawer {
  std::function<void()> open;
  std::function<void()> close;
  std::function<bool()> isOpen;
};

class ContactSidebarState : public QObject {
  Q_OBJECT
 public:
  explicit ContactSidebarState(ContactSidebarPorts ports = ContactSidebarPorts::program(), QObject* parent = nullptr);

  Observable<ContactModel> contact;
  ObservableList<ContactMediaItem> mediaItems;
  ObservableList<ContactSharedLink> sharedLinks;
  ObservableList<NoteModel> notes;  // newest first
  Observable<bool> isMediaExpanded{true};
  Observable<bool> isLinksExpanded{true};
  Observable<bool> isNotesExpanded{true};
  Observable<QString> linkSearchQuery;
  Observable<bool> isLinkSearchOpen{false};
  Observable<bool> isSidebarDrawerOpen{false};
  Observable<bool> isLoadingNotes{false};
  Observable<bool> isAddingNote{false};
  Observable<QSet<qint64>> deletingNoteIds;

  // Another contact (or the first): media, links, notes and the link search start afresh; the notes load.
  void showContact(const ContactModel& next);
  void rebuildFromMessages(const QList<SmsMessageModel>& messages);

  // Only the reply of the newest load is applied; an added note makes every load still running stale.
  QCoro::Task<> loadNotes();
  QCoro::Task<> addNote(QString text);
  QCoro::Task<> deleteNote(NoteModel note);

  bool canReadNotes() const;
  bool canCreateNotes() const;
  bool canDeleteNotes() const;
  // The contact when saved, else its number prepared for dialling; none without either.
  std::optional<NoteOwner> notesOwner() const;

  void toggleMediaExpanded() { isMediaExpanded.set(!isMediaExpanded()); }
  void toggleLinksExpanded() { isLinksExpanded.set(!isLinksExpanded()); }
  void toggleNotesExpanded() { isNotesExpanded.set(!isNotesExpanded()); }
  void toggleLinkSearch();
  QList<ContactSharedLink> visibleLinks() const { return linksMatching(sharedLinks.value(), linkSearchQuery()); }

  void attachDrawer(ContactSidebarDrawer drawer) { drawer_ = std::move(drawer); }
  void suppressComposerForSidebar();
  void openSidebarDrawer();
  void onSidebarDrawerChanged(bool open);

  void makeCall();

 private:
  ContactSidebarPorts ports_;
  ContactSidebarDrawer drawer_;
  Generation notesRequests_;
};

}  // namespace tolvane
