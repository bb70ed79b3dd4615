/*
 * Draws the fax pages for a screen tour by putting made-up records into the live controllers and
 * calling `stop` once a state is on screen. tourFax adds fax rights to the signed-in user, writes
 * two TIFF documents in memory, runs the list part, then goes on to the thread and its preview. On
 * the list and thread pages the records are set after the page's own load has ended, so that its
 * failure does not land on top of them. Message ids link records to pictures: the files cached
 * under 61, 62 and 63 belong to the thread messages with those ids.
 */
#include "fax/fax_tour.h"

#include "presentation/navigation/navigator.h"
#include "presentation/navigation/overlay.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "presentation/screens/fax/fax_compose_sheet.h"
#include "presentation/screens/fax/fax_controller.h"
#include "presentation/screens/fax/fax_page_image.h"
#include "presentation/screens/fax/fax_preview_screen.h"
#include "presentation/screens/fax/fax_thread_controller.h"
#include "presentation/screens/fax/fax_thread_screen.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/phone_field/phone_field.h"
#include "presentation/widgets/toast.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/fax/fax_file_cache.h"
#include "services/fax/tiff_writer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace tolvane::test {
namespace {

constexpr qint64 kChat = 6001;

// A letter page: a frame, a heading band and lines standing for text, different on every page.
TiffPage letterPage(int page) {
  // The page is a function of the pixel position, true where something is drawn. `page` is
  // captured by value because the function is called after letterPage has returned.
  return {1728, 2200, [page](int x, int y) {
            const bool inside = x >= 80 && x < 1648 && y >= 80 && y < 2120;
            const bool frame = inside && (y < 86 || y >= 2114 || x < 86 || x >= 1642);
            const bool heading = y >= 140 && y < 240 && x >= 160 && x < 900;
            const int line = (y - 340) / 44;
            const bool text = y >= 340 && y < 1900 && (y - 340) % 44 < 18 && line % 7 != 6 && x >= 160 &&
                              x < 160 + 1000 + ((line * 37 + page * 11) % 9) * 50;
            return frame || heading || text;
          }};
}

// The stage is "completed" for failed faxes too: callers add an "error" entry to the result and
// pass the status "failed" to fax().
Json tiffDetails(int pages) {
  return {{"stage", "completed"}, {"pages", pages}, {"file_status", "ready"},
          {"tiff", {{"key", "fax/tour.tif"}, {"pages", pages}}}};
}

FaxMessage fax(qint64 id, const char* direction, const char* status, Json details, const char* at) {
  return FaxMessage::fromJson({{"id", id}, {"chat_id", kChat}, {"direction", direction}, {"status", status},
                               {"created_at", at}, {"sender", {{"id", 1}, {"name", "Ann Lee"}}},
                               {"metadata", {{"fax", details}}}});
}

DidModel faxLine(qint64 id, const char* number, bool outboundDisabled) {
  DidModel line;
  line.id = id;
  line.number = QString::fromLatin1(number);
  line.active = true;
  if (outboundDisabled) line.outboundDisabled = Json{{"fax", true}};
  return line;
}

// didId is 71, the id of the open line in tourFaxList. The time is copied out of `last` before the
// move, which leaves `last` without a dependable value.
FaxConversation conversation(qint64 id, const char* name, const char* number, FaxMessage last, qint64 unread) {
  FaxConversation c;
  c.id = id;
  c.didId = 71;
  c.name = QString::fromUtf8(name);
  c.remoteNumber = QString::fromLatin1(number);
  c.didNumber = QStringLiteral("+15125550100");
  c.isFaxDid = true;
  c.userUnread = unread;
  c.lastMessageAt = last.createdAt;
  c.lastMessage = std::move(last);
  return c;
}

// The fax page on the account's open line (its conversations, then none), on a line that may not send,
// and the compose sheet holding a document for a typed number.
void tourFaxList(Navigator& nav, const std::function<void()>& settle,
                 const std::function<void(const std::function<bool()>&)>& settleUntil,
                 const std::function<void(const char* name)>& stop, const QByteArray& document) {
  // The account's organisation has two fax lines, the second with outbound fax switched off.
  const DidModel open = faxLine(71, "+15125550100", false);
  const DidModel blocked = faxLine(72, "+15125550101", true);
  AccountSessionService& sessions = AccountSessionService::instance();
  // Kept untouched, to be set again once the page has been left. The loop below changes the copy
  // in `withLines`.
  const QList<UserModel> signedIn = sessions.sessions.value();
  QList<UserModel> withLines = signedIn;
  for (UserModel& user : withLines)
    if (user.id == sessions.activeUserIdValue()) {
      if (!user.organization) user.organization = OrganizationModel{};
      user.organization->faxDids = {open, blocked};
    }
  // The lines are in place before the page is pushed, so it is built with both of them there.
  sessions.sessions.set(withLines);

  nav.push(routePath(Routes::fax));
  settle();
  auto* controller = Registry::instance().find<FaxController>();
  // Without a controller the pictures are skipped, but going back and restoring the sessions still
  // happen.
  if (controller) {
    // Its first load fails at once here: the pictures are of the page, not of the failure.
    settleUntil([&] { return !controller->loadingPage.value() && controller->error.value(); });
    controller->selectedLine.set(open);
    controller->error.set(std::nullopt);
    // A late failure of the screen before (its requests cancelled on the way out) is not this page's.
    Toast::hide();
    Json failed = tiffDetails(2);
    failed["error"] = "Busy";
    const FaxConversation harbor = conversation(
        kChat, "Harbor Legal", "+15125550177", fax(61, "incoming", "received", tiffDetails(3), "2025-03-04T12:30:00Z"), 2);
    // The rows differ on purpose: two unread faxes, a long name with a sent fax, and an empty name
    // whose last fax failed.
    controller->items.set(QList<FaxConversation>{
        harbor,
        conversation(kChat + 1, "Northwind Insurance Claims Department", "+15125550190",
                     fax(71, "outgoing", "sent", tiffDetails(4), "2025-03-03T16:10:00Z"), 0),
        conversation(kChat + 2, "", "+14155550123", fax(72, "outgoing", "failed", failed, "2025-03-01T08:45:00Z"), 0),
    });
    settle();
    stop("fax_list");
    controller->items.set(QList<FaxConversation>{});
    settle();
    stop("fax_list_empty");
    controller->items.set(QList<FaxConversation>{harbor});
    controller->selectedLine.set(blocked);
    settle();
    stop("fax_list_blocked");
    // The compose sheet works on this controller, so the line that may send is selected again
    // first.
    controller->selectedLine.set(open);
    settle();

    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("Signed-lease-agreement.tif")));
    if (folder.isValid() && file.open(QIODevice::WriteOnly) && file.write(document) == document.size()) {
      // Closing writes out what QFile still buffers, before the sheet is given the path.
      file.close();
      FaxComposeSheet* sheet = FaxComposeSheet::show(*controller);
      settle();
      if (auto* phone = sheet->findChild<PhoneField*>()) QTest::keyClicks(phone->field()->input(), QStringLiteral("5125550177"));
      sheet->addFiles({file.fileName()});
      settle();
      stop("fax_compose");
      // The sheet goes while the temporary folder still exists; QTemporaryDir deletes the folder
      // at the end of this block.
      if (Overlay* overlay = Overlay::main()) overlay->closeAllButKept();
      settle();
    }
  }
  nav.back();
  settle();
  sessions.sessions.set(signedIn);
}

}  // namespace

void tourFax(const std::function<void()>& settle, const std::function<void(const char* name)>& stop) {
  // Runs queued work until `done`, also waiting (a few seconds at most) for the page renders that finish on
  // a pool thread the program shares with other work.
  const auto settleUntil = [&settle](const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    // When the time is up the wait simply ends without a report, so callers go on with whatever
    // state there is.
    while (!done() && waited.elapsed() < 10'000) {
      settle();
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  };
  auto* nav = Navigator::main();
  auto account = AuthService::instance().user.value();
  if (!nav || !account || !account->role) return;
  // Sending and deleting are offered, as to a user who holds those rights.
  UserModel faxUser = *account;
  faxUser.role->permissions << QStringLiteral("fax.send") << QStringLiteral("fax.delete");
  AuthService::instance().user.set(faxUser);

  const QByteArray three = writeTiff({letterPage(1), letterPage(2), letterPage(3)});
  const QByteArray two = writeTiff({letterPage(4), letterPage(5)});
  tourFaxList(*nav, settle, settleUntil, stop, two);

  FaxFileCache& cache = FaxFileCache::instance();
  // Filled before the thread opens, so its thumbnails have files to draw from. The page counts
  // agree with the messages below: three for 61, two for 62 and 63. Message 64 is still being sent
  // and has no file.
  cache.keepFile(61, three, QStringLiteral("Harbor-Legal-contract.tif"));
  cache.keepFile(62, two, QStringLiteral("Harbor-Legal-reply.tif"));
  cache.keepFile(63, two, QStringLiteral("Harbor-Legal-reply.tif"));

  nav->push(routePath(Routes::faxThread),
            FaxThreadArgs{.chatId = kChat, .name = QStringLiteral("Harbor Legal"), .phone = QStringLiteral("+15125550177")}
                .toVariant());
  settle();
  auto* screen = nav->currentPage() ? nav->currentPage()->findChild<FaxThreadScreen*>() : nullptr;
  if (!screen) return;
  FaxThreadController& thread = screen->controller();
  settleUntil([&] { return !thread.loading.value(); });  // its load fails at once: nothing answers here
  Json failed = tiffDetails(2);
  failed["error"] = "No answer";
  thread.messages.set({fax(61, "incoming", "received", tiffDetails(3), "2025-03-01T09:15:00Z"),
                       fax(62, "outgoing", "sent", tiffDetails(2), "2025-03-02T10:40:00Z"),
                       fax(63, "outgoing", "failed", failed, "2025-03-03T11:05:00Z"),
                       fax(64, "outgoing", "queued", {{"stage", "sending"}}, "2025-03-04T12:30:00Z")});
  thread.loading.set(false);
  thread.error.set(std::nullopt);
  settleUntil([&] {
    const auto thumbnails = screen->findChildren<FaxThumbnail*>();
    // The check for an empty list is needed because all_of is true for no elements: the wait would
    // end before the first thumbnail exists.
    return !thumbnails.isEmpty() && std::all_of(thumbnails.begin(), thumbnails.end(), [](FaxThumbnail* t) { return t->showsPage(); });
  });
  stop("fax_thread");
  // The list opens on the newest fax; the oldest, a received one, is above it.
  if (auto* list = screen->findChild<QScrollArea*>(QStringLiteral("FaxThreadMessages"))) {
    list->verticalScrollBar()->setValue(0);
    stop("fax_thread_received");
  }

  nav->push(routePath(Routes::faxPreview),
            FaxPreviewArgs{.chatId = kChat, .messageId = 61, .peer = QStringLiteral("+15125550177")}.toVariant());
  settle();
  auto* preview = nav->currentPage() ? nav->currentPage()->findChild<FaxPreviewScreen*>() : nullptr;
  if (preview) {
    settleUntil([&] { return !preview->loading(); });
    // Pages count from 0, so this is the second of three. The wait before it covers the document,
    // the one after it the newly chosen page.
    preview->show(1);
    settleUntil([&] { return !preview->loading(); });
    stop("fax_preview");
  }
  nav->back();
  settle();
  // Two steps back, one for the preview and one for the thread, before the user is set again
  // without the added rights.
  nav->back();
  settle();
  AuthService::instance().user.set(*account);
}

}  // namespace tolvane::test
