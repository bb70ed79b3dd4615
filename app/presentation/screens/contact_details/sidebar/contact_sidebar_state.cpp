/*
 * Holds what a contact page's sidebar displays and runs its note requests, drawer and call action.
 * showContact resets the contact's data and starts loadNotes; rebuildFromMessages separately
 * replaces media and links. The note coroutines check permissions first, wait for NotesService,
 * then confirm that this object still exists before touching its members. Loads and additions
 * share a generation counter, which decides whether a load's reply may still be applied.
 */
#include "presentation/screens/contact_details/sidebar/contact_sidebar_state.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/toast_presenter.h"
#include "models/contact_phone_utils.h"
#include "models/role_permissions.h"
#include "presentation/extensions/failure_reports.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/conversations/conversation_dialer.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace tolvane {
namespace {

void dropKeyboardFocus() {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

}  // namespace

ContactSidebarPorts ContactSidebarPorts::program() {
  // The dialer is looked up at each call, so it need not exist when the ports are built. Without
  // one, nothing happens.
  return {.dial = [](const QString& number) {
    if (ConversationDialer* dialer = ConversationDialer::find())
      [[maybe_unused]] auto call = dialer->dialNumber(number);
  }};
}

ContactSidebarState::ContactSidebarState(ContactSidebarPorts ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)) {}

// The contact has to be set before loadNotes runs, since notesOwner reads it. The load also takes
// a new ticket, so a reply still due for the previous contact is ignored.
void ContactSidebarState::showContact(const ContactModel& next) {
  contact.set(next);
  mediaItems.clear();
  sharedLinks.clear();
  notes.clear();
  linkSearchQuery.set(QString());
  isLinkSearchOpen.set(false);
  [[maybe_unused]] auto load = loadNotes();
}

void ContactSidebarState::rebuildFromMessages(const QList<SmsMessageModel>& messages) {
  ContactSidebarContent content = sidebarContentOf(messages);
  mediaItems.set(std::move(content.media));
  sharedLinks.set(std::move(content.links));
}

bool ContactSidebarState::canReadNotes() const { return userHasPermission(QStringLiteral("note.read")); }
bool ContactSidebarState::canCreateNotes() const { return userHasPermission(QStringLiteral("note.create")); }
bool ContactSidebarState::canDeleteNotes() const { return userHasPermission(QStringLiteral("note.delete")); }

// A contact with id 42 gives an owner with that id and no phone; one with id 0 and a usable number
// gives an owner with the phone only.
std::optional<NoteOwner> ContactSidebarState::notesOwner() const {
  const ContactModel& c = contact();
  if (c.id >= 1) return NoteOwner{c.id, {}};
  const QString phone = ContactPhoneUtils::prepareDialNumber(c.phoneNumber);
  if (!phone.isEmpty()) return NoteOwner{std::nullopt, phone};
  return std::nullopt;
}

QCoro::Task<> ContactSidebarState::loadNotes() {
  // The ticket is taken before the permission and owner checks, so even a call that ends there
  // makes older loads stale.
  const quint64 ticket = notesRequests_.next();
  const std::optional<NoteOwner> owner = notesOwner();
  if (!canReadNotes() || !owner) {
    notes.clear();
    isLoadingNotes.set(false);
    co_return;
  }
  isLoadingNotes.set(true);
  // The object may be destroyed while the reply is awaited; this pointer then becomes null and the
  // coroutine leaves without using its members.
  QPointer<ContactSidebarState> self(this);
  std::optional<QString> failure;
  QList<NoteModel> loaded;
  try {
    const BaseResponseModel<QList<NoteModel>> reply = co_await NotesService::instance().listNotes(*owner);
    loaded = reply.data.value_or(QList<NoteModel>());
  } catch (const std::exception& e) {
    failure = dataMessageOr(e, textOf("Failed to load notes"));
  }
  if (!self || !notesRequests_.isCurrent(ticket)) co_return;  // a newer load or an added note owns the list
  if (failure) {
    toastError(*failure);
  } else {
    // The operands are swapped to put later times first, and the stable sort keeps notes with
    // equal times in the order received.
    std::stable_sort(loaded.begin(), loaded.end(), [](const NoteModel& a, const NoteModel& b) {
      return b.createdAt.isBefore(a.createdAt);
    });
    // deleteNote ignores ids of zero or less, so a note listed with one could not be removed.
    loaded.removeIf([](const NoteModel& n) { return n.id <= 0 || n.content.trimmed().isEmpty(); });
    notes.set(std::move(loaded));
  }
  isLoadingNotes.set(false);
}

QCoro::Task<> ContactSidebarState::addNote(QString text) {
  if (!canCreateNotes()) co_return;
  const QString content = text.trimmed();
  if (content.isEmpty()) co_return;
  const std::optional<NoteOwner> owner = notesOwner();
  if (!owner) {
    toastError(textOf("Something went wrong"));
    co_return;
  }
  isAddingNote.set(true);
  QPointer<ContactSidebarState> self(this);
  std::optional<NoteModel> created;
  std::optional<QString> failure;
  try {
    created = co_await NotesService::instance().createNote(*owner, content);
  } catch (const std::exception& e) {
    failure = dataMessageOr(e, textOf("Failed to add note"));
  }
  if (!self) co_return;
  if (failure) {
    toastError(*failure);
  } else if (!created || created->id < 1) {
    toastError(textOf("Failed to add note"));
  } else {
    // Advancing the counter keeps a load already under way from overwriting the list without the
    // new note. That load then returns before resetting its loading flag, so the flag is cleared
    // here.
    notesRequests_.next();
    isLoadingNotes.set(false);
    QList<NoteModel> next = notes.value();
    // Removing the same id first keeps the note from appearing twice.
    next.removeIf([&](const NoteModel& n) { return n.id == created->id; });
    next.prepend(*created);
    notes.set(std::move(next));
  }
  isAddingNote.set(false);
}

QCoro::Task<> ContactSidebarState::deleteNote(NoteModel note) {
  const qint64 id = note.id;
  // An id already in deletingNoteIds has a request running, so a repeated press sends no second
  // one.
  if (!canDeleteNotes() || id <= 0 || deletingNoteIds().contains(id)) co_return;
  deletingNoteIds.update([id](QSet<qint64>& ids) { ids.insert(id); });
  QPointer<ContactSidebarState> self(this);
  bool deleted = false;
  std::optional<QString> failure;
  try {
    deleted = co_await NotesService::instance().deleteNote(id);
  } catch (const std::exception& e) {
    failure = dataMessageOr(e, textOf("Failed to delete note"));
  }
  if (!self) co_return;
  if (failure)
    toastError(*failure);
  else if (deleted)
    notes.removeIf([id](const NoteModel& n) { return n.id == id; });
  else
    toastError(textOf("Failed to delete note"));
  // Reached after success, refusal or an exception alike, so the note can be tried again if it is
  // still listed.
  deletingNoteIds.update([id](QSet<qint64>& ids) { ids.remove(id); });
}

void ContactSidebarState::toggleLinkSearch() {
  isLinkSearchOpen.set(!isLinkSearchOpen());
  // Closing the search drops the query, otherwise visibleLinks would keep filtering with the field
  // hidden.
  if (!isLinkSearchOpen()) linkSearchQuery.set(QString());
}

void ContactSidebarState::suppressComposerForSidebar() {
  isSidebarDrawerOpen.set(true);
  dropKeyboardFocus();
}

void ContactSidebarState::openSidebarDrawer() {
  suppressComposerForSidebar();
  if (drawer_.open) drawer_.open();
}

void ContactSidebarState::onSidebarDrawerChanged(bool open) {
  isSidebarDrawerOpen.set(open);
  if (!open) return;
  dropKeyboardFocus();
  // A field focused while the drawer slides in loses its focus again.
  singleShot(0, this, [this] {
    // The flag is checked again because the drawer may have closed before this deferred call runs.
    if (isSidebarDrawerOpen()) dropKeyboardFocus();
  });
}

void ContactSidebarState::makeCall() {
  const QString number = ContactPhoneUtils::prepareDialNumber(contact().phoneNumber);
  if (number.isEmpty()) return;
  // An open drawer is closed before dialling; with no usable number the method has already
  // returned and the drawer stays as it was.
  if (drawer_.isOpen && drawer_.isOpen() && drawer_.close) drawer_.close();
  if (ports_.dial) ports_.dial(number);
}

}  // namespace tolvane
