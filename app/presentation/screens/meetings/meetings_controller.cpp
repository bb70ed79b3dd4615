/*
 * Runs the meeting actions as coroutines that report through observables and toasts. An action
 * checks its guards, sets its flag before the service call, keeps any exception until after the
 * try block, and tests a QPointer to itself before touching members again, because the controller
 * can be destroyed during an await. The start, join, schedule and cancel flags meet in busy(),
 * which keeps most of these actions from overlapping. The past list is paged and has a generation
 * number instead, so that a reset can overtake a page still loading.
 */
#include "presentation/screens/meetings/meetings_controller.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/navigation/navigator.h"
#include "presentation/navigation/routes.h"
#include "core/utils/app_logger.h"
#include "models/meeting_links.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/screens/meetings/meeting_dialogs.h"
#include "presentation/screens/meetings/meeting_joiner.h"
#include "presentation/screens/meetings/schedule_meeting_sheet.h"
#include "presentation/widgets/toast.h"
#include "services/account_session_service.h"
#include "services/messaging/in_app_chat_service.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QVariantMap>

#include <exception>

namespace tolvane {
namespace {

// Shows a failure under `titleKey`: a DataException with its own message, anything else logged under
// `logLine` and shown with its text when `withText`.
void showMeetingFailure(const std::exception_ptr& failure, const char* titleKey, const char* logLine, bool withText) {
  if (const std::optional<QString> message = dataMessage(failure)) {
    Toast::error(textOf(titleKey), *message);
    return;
  }
  logError(QStringLiteral("[Meetings] ") + QLatin1String(logLine) + QStringLiteral(" ERROR ") + describeException(failure),
           {.showStack = false});
  // A failure that is not a std::exception has no text of its own to show.
  Toast::error(textOf(titleKey), withText ? describeException(failure, {.unknown = ""}) : QString());
}

QString guestNameFrom(const QString& name) { return name.isEmpty() ? QStringLiteral("Guest") : name; }

// Trimmed, so a name made of spaces comes back empty, as it does when nobody is signed in, and
// guestNameFrom then falls back to Guest.
QString activeUserName() {
  const std::optional<UserModel> user = AccountSessionService::instance().activeUser();
  return user ? user->name.trimmed() : QString();
}

// A meeting without an id gives an empty text, which can't match in filteredPastMeetings because
// the query there is never empty.
QString idText(const ScheduledMeeting& m) { return m.id ? QString::number(*m.id) : QString(); }

}  // namespace

// The task is dropped on purpose: a QCoro task starts at once, runs to its first suspension inside
// this call and finishes later by itself.
MeetingsController::MeetingsController() { loadUpcomingMeetings(); }

std::optional<qint64> MeetingsController::signedInUserId() { return AccountSessionService::instance().activeUserIdValue(); }

// The test of meeting.id matters because two empty optionals are equal. While a typed link is
// being joined joiningMeetingId is none, and a row without an id would otherwise show as the one
// being joined.
bool MeetingsController::isJoiningMeeting(const ScheduledMeeting& meeting) const {
  return isJoining() && meeting.id && joiningMeetingId() == meeting.id;
}

bool MeetingsController::isCancellingMeeting(const ScheduledMeeting& meeting) const {
  // With no cancel running cancellingMeetingId is none, so without the id test a meeting without
  // an id would look as if it were being cancelled all the time.
  return meeting.id && cancellingMeetingId() == meeting.id;
}

// Loading the lists or the colleagues does not count as busy, so a meeting can be started or
// joined while they are still on their way.
bool MeetingsController::busy() const {
  return isStarting() || isJoining() || isScheduling() || cancellingMeetingId().has_value();
}

bool MeetingsController::callBlocksMeeting() const {
  const ShellNeighbours& shell = ShellNeighbours::current();
  return shell.hasIncomingCall() || shell.callInProgress();
}

bool MeetingsController::passesCallGuard(const char* toastKey) const {
  // Microphone and camera need no asking on the desktop, so the call test is the one guard left.
  if (!callBlocksMeeting()) return true;
  Toast::error(textOf(toastKey));
  return false;
}

void MeetingsController::reloadUpcomingLater() { loadUpcomingMeetings(); }

QCoro::Task<> MeetingsController::loadUpcomingMeetings() {
  // A second call during a load returns at once without waiting for the first, so a caller that
  // awaits it can't take the list as fresh.
  if (isLoadingUpcoming()) co_return;
  QPointer<MeetingsController> self(this);
  isLoadingUpcoming.set(true);
  std::exception_ptr failure;
  // Keeps a failure apart from an empty answer: an empty list replaces the shown one, while a
  // failed load leaves the shown one in place.
  std::optional<QList<ScheduledMeeting>> loaded;
  try {
    loaded = co_await MeetingsService::instance().listUpcomingMeetings();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (loaded) upcomingMeetings.set(*loaded);
  if (failure) showMeetingFailure(failure, "couldNotLoadMeetings", "loadUpcoming", false);
  isLoadingUpcoming.set(false);
}

QCoro::Task<> MeetingsController::startMeeting() {
  if (busy() || !passesCallGuard("cannotStartMeetingDuringCall")) co_return;
  QPointer<MeetingsController> self(this);
  isStarting.set(true);
  // Taken before the first await and used without `self` afterwards, so the cleanup below does not
  // depend on this controller still existing.
  MeetingJoiner& joiner = MeetingJoiner::current();
  std::exception_ptr failure;
  try {
    co_await joiner.createAndConnect(textOf("instantMeetingTitle"));
    co_await joiner.showRoom();
  } catch (...) {
    // C++ allows no co_await inside a catch handler, and the cleanup has to await disconnect(), so
    // the exception is carried out of it.
    failure = std::current_exception();
  }
  // The toast and the disconnect happen even when the controller is gone, since a failure may come
  // after the connection was made. Only the steps that touch members ask for `self`.
  if (failure) {
    showMeetingFailure(failure, "couldNotStartMeeting", "startMeeting", true);
    co_await joiner.disconnect();
  } else if (self) {
    reloadUpcomingLater();
  }
  if (self) isStarting.set(false);
}

QCoro::Task<> MeetingsController::joinMeeting() {
  if (busy()) co_return;
  const QString typed = joinLink().trimmed();
  const std::optional<MeetingLink> link = parseMeetingLink(typed);
  // Checked before the call guard, so an unreadable link is reported as such even while a phone
  // call is running.
  if (!link) {
    Toast::error(textOf("invalidMeetingLink"));
    co_return;
  }
  if (!passesCallGuard("cannotJoinMeetingDuringCall")) co_return;
  QPointer<MeetingsController> self(this);
  // Only the texts are kept: a whole account held across the awaits below was destroyed twice by g++ 12.
  const QString initialName = activeUserName();
  MeetingJoinRequest request{.guestName = guestNameFrom(initialName), .target = typed, .passcode = std::nullopt};
  // A link that carries a join code goes straight to the join under the account's name or Guest.
  // One without it is looked up by its slug first, and the user is asked for a name and perhaps a
  // passcode.
  if (link->joinCode.isEmpty()) {
    isJoining.set(true);
    const std::optional<MeetingInfo> info = co_await MeetingsService::instance().getMeetingInfo(link->slug);
    if (!self) co_return;
    // The flag covers the lookup and drops while the dialog is open, so closing the dialog without
    // an answer can simply return. It is set again for the join itself.
    isJoining.set(false);
    // When the lookup gives no info, the passcode field is shown but may stay empty. With info
    // both values follow requiresPasscode: shown and required, or neither.
    const bool required = info && info->requiresPasscode;
    const bool showPasscode = !info || info->requiresPasscode;
    const std::optional<JoinDetails> details = co_await promptJoinDetails(initialName, required, showPasscode);
    if (!self || !details) co_return;
    request.guestName = details->name;
    if (!details->passcode.isEmpty()) request.passcode = details->passcode;
  }
  isJoining.set(true);
  MeetingJoiner& joiner = MeetingJoiner::current();
  std::exception_ptr failure;
  try {
    const std::optional<MeetingWaitingRoomArgs> waiting = co_await joiner.joinAndConnect(request);
    // Emptied only after the join went through; after a failure the typed link stays in the field
    // for another try.
    if (self) joinLink.set(QString());
    // Waiting room arguments in the answer mean the guest has to wait; without them the room opens
    // directly.
    if (waiting)
      co_await joiner.showWaitingRoom(*waiting);
    else
      co_await joiner.showRoom();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    showMeetingFailure(failure, "couldNotJoinMeeting", "joinMeeting", true);
    co_await joiner.disconnect();
  } else if (self) {
    reloadUpcomingLater();
  }
  if (self) isJoining.set(false);
}

// Takes the meeting by value: the coroutine keeps its own copy, while the entry in
// upcomingMeetings can be replaced during any of the awaits.
QCoro::Task<> MeetingsController::joinScheduledMeeting(ScheduledMeeting meeting) {
  if (busy()) co_return;
  const QString target = meeting.joinTarget();
  if (target.isEmpty()) {
    Toast::error(textOf("invalidMeetingLink"));
    co_return;
  }
  if (!passesCallGuard("cannotJoinMeetingDuringCall")) co_return;
  QPointer<MeetingsController> self(this);
  std::optional<QString> passcode;
  if (meeting.requiresPasscode) {
    passcode = co_await promptMeetingPasscode();
    // No answer means the dialog was dismissed. Nothing has been flagged yet, so there is nothing
    // to undo.
    if (!self || !passcode) co_return;
  }
  isJoining.set(true);
  // isJoiningMeeting needs both this id and isJoining, and both are cleared together at the end,
  // after success and failure alike.
  joiningMeetingId.set(meeting.id);
  const QString guestName = guestNameFrom(activeUserName());
  const std::optional<UserModel> active = AccountSessionService::instance().activeUser();
  const std::optional<qint64> userId = active ? std::optional<qint64>(active->id) : std::nullopt;
  MeetingJoiner& joiner = MeetingJoiner::current();
  std::exception_ptr failure;
  try {
    MeetingJoinRequest request{.guestName = guestName, .target = target, .passcode = passcode};
    const std::optional<MeetingWaitingRoomArgs> waiting = co_await joiner.joinAndConnect(std::move(request));
    if (waiting) {
      co_await joiner.showWaitingRoom(*waiting);
    } else {
      // Whoever may cancel the meeting enters as its host; everybody else gets an empty role.
      const bool hosts = meeting.canCancelAs(userId);
      // Set before the room is shown, and only on the direct way in; a guest sent to the waiting
      // room skips it.
      joiner.applyMeetingMeta({.hostUserId = meeting.hostUserId,
                               .meetingId = meeting.id,
                               .role = hosts ? QStringLiteral("host") : QString(),
                               .title = meeting.title});
      co_await joiner.showRoom();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    showMeetingFailure(failure, "couldNotJoinMeeting", "joinScheduledMeeting", true);
    co_await joiner.disconnect();
  } else if (self) {
    reloadUpcomingLater();
  }
  if (!self) co_return;
  isJoining.set(false);
  joiningMeetingId.set(std::nullopt);
}

void MeetingsController::copyMeetingLink(const ScheduledMeeting& meeting) {
  const QString link = meeting.inviteLink();
  if (link.isEmpty()) {
    Toast::error(textOf("inviteLinkUnavailable"));
    return;
  }
  QApplication::clipboard()->setText(link);
  Toast::success(textOf("linkCopied"));
}

QCoro::Task<> MeetingsController::cancelScheduledMeeting(ScheduledMeeting meeting) {
  if (!meeting.id || !meeting.canCancelAs(signedInUserId()) || busy()) co_return;
  QPointer<MeetingsController> self(this);
  const bool yes =
      co_await confirmMeetingAction(textOf("cancelMeeting"), textOf("cancelMeetingConfirm"), textOf("cancelMeeting"));
  // busy() is asked a second time because the dialog holds no flag: a start or join may have begun
  // while it was open.
  if (!self || !yes || busy()) co_return;
  const qint64 id = *meeting.id;
  cancellingMeetingId.set(id);
  std::exception_ptr failure;
  try {
    co_await MeetingsService::instance().cancelMeeting(id);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    showMeetingFailure(failure, "couldNotCancelMeeting", "cancelMeeting", true);
  } else {
    // The row goes at once instead of waiting for the reload, which may fail or return early when
    // another load is running. Meetings without an id never equal a real id and stay.
    upcomingMeetings.removeIf([id](const ScheduledMeeting& m) { return m.id == id; });
    Toast::success(textOf("meetingCancelled"));
    // cancellingMeetingId is still set here, so busy() holds until the reload is over.
    co_await loadUpcomingMeetings();
    if (!self) co_return;
  }
  cancellingMeetingId.set(std::nullopt);
}

QCoro::Task<> MeetingsController::ensureOrgUsersLoaded() {
  // A list with entries is kept for the controller's life. After a failure or an empty answer the
  // next opening of the sheet asks again.
  if (!orgUsers.isEmpty() || isLoadingOrgUsers()) co_return;
  QPointer<MeetingsController> self(this);
  isLoadingOrgUsers.set(true);
  std::optional<QList<TeamChatUserModel>> loaded;
  try {
    const auto reply = co_await InAppChatService::instance().getUsers(signedInUserId());
    loaded = reply.data.value_or(QList<TeamChatUserModel>());
  } catch (const std::exception& e) {
    // No toast here: the caller goes on and opens the sheet with the colleagues it has, possibly
    // none.
    logError(QStringLiteral("[Meetings] load org users ERROR ") + QString::fromUtf8(e.what()), {.showStack = false});
  }
  if (!self) co_return;
  if (loaded) orgUsers.set(*loaded);
  isLoadingOrgUsers.set(false);
}

QCoro::Task<> MeetingsController::openScheduleSheetReady() {
  QPointer<MeetingsController> self(this);
  co_await ensureOrgUsersLoaded();
  if (!self) co_return;
  // A named function, not a temporary in the co_await expression: this compiler destroys a capturing
  // temporary there twice.
  const auto schedule = [self](MeetingScheduleRequest request) -> QCoro::Task<bool> {
    // The sheet calls this when the user submits, which may be after the controller is gone; the
    // answer is then that nothing was scheduled.
    if (!self) co_return false;
    const bool scheduled = co_await self->scheduleMeeting(std::move(request));
    co_return scheduled;
  };
  co_await ScheduleMeetingSheet::show(orgUsers.value(), schedule);
}

QCoro::Task<bool> MeetingsController::scheduleMeeting(MeetingScheduleRequest request) {
  if (isScheduling()) co_return false;
  QPointer<MeetingsController> self(this);
  isScheduling.set(true);
  // Changes the notation and not the moment: 10:00 at two hours ahead of UTC is sent as 08:00 UTC.
  request.scheduledAt = request.scheduledAt.toUtc();
  std::exception_ptr failure;
  try {
    co_await MeetingsService::instance().scheduleMeeting(request);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return false;
  if (failure) {
    showMeetingFailure(failure, "couldNotScheduleMeeting", "schedule", true);
  } else {
    Toast::success(textOf("meetingScheduled"));
    co_await loadUpcomingMeetings();
    // The service has accepted the meeting by now, so the answer is true even though the
    // controller is gone.
    if (!self) co_return true;
  }
  isScheduling.set(false);
  co_return !failure;
}

void MeetingsController::toggleJoinWithUrl() {
  showJoinWithUrl.set(!showJoinWithUrl());
  // A counter rather than a flag, so each opening gives a new value, 1, then 2, with nothing to
  // reset in between. Closing the strip leaves it alone.
  if (showJoinWithUrl()) focusJoinLinkRequest.set(focusJoinLinkRequest() + 1);
}

QCoro::Task<> MeetingsController::onPastMeetingsTap() {
  // The search is cleared first, so the list does not open filtered by an old query. The load is
  // not awaited and runs while the page opens.
  clearPastSearch();
  loadPastMeetings(true);
  Navigator* navigator = Navigator::main();
  if (!navigator) co_return;
  QPointer<MeetingsController> self(this);
  co_await navigator->push(routePath(Routes::pastMeetings));
  if (self) reloadUpcomingLater();
}

QCoro::Task<> MeetingsController::loadPastMeetings(bool reset) {
  if (reset) {
    // Only another reset stops a reset; a next page under way does not, and is outdated by the new
    // generation below.
    if (isLoadingPast()) co_return;
    isLoadingPast.set(true);
    // A next page still on its way belongs to the list being replaced.
    ++pastGeneration_;
    isLoadingMorePast.set(false);
    nextPastPage = 1;
    pastTotal.set(0);
    hasMorePast.set(true);
  } else {
    if (isLoadingMorePast() || isLoadingPast() || !hasMorePast()) co_return;
    isLoadingMorePast.set(true);
  }
  // Both numbers are copied before the await, because a reset in the meantime changes the members.
  const int generation = pastGeneration_;
  const int page = nextPastPage;
  QPointer<MeetingsController> self(this);
  std::exception_ptr failure;
  std::optional<MeetingsListPage> loaded;
  try {
    loaded = co_await MeetingsService::instance().listPastMeetings(page);
  } catch (...) {
    failure = std::current_exception();
  }
  // An outdated page leaves without clearing the loading flags, since they now belong to the reset
  // that replaced it. If page 2 was asked for under generation 4 and a reset made it 5, its items,
  // its error and its flags are all ignored.
  if (!self || generation != pastGeneration_) co_return;
  if (failure) showMeetingFailure(failure, "couldNotLoadMeetings", "loadPast", false);
  if (loaded) {
    // A count of zero is taken as not given, so a total known from an earlier page is kept.
    if (loaded->count > 0) pastTotal.set(loaded->count);
    if (reset) {
      pastMeetingList.set(loaded->items);
    } else {
      QList<ScheduledMeeting> merged = pastMeetingList.value();
      for (const ScheduledMeeting& m : loaded->items) {
        // Pages can shift between two requests and bring a meeting again, so known ids are
        // skipped. Meetings without an id can't be compared and are always added.
        const bool known = m.id && std::any_of(merged.begin(), merged.end(), [&m](const ScheduledMeeting& k) { return k.id == m.id; });
        if (!known) merged.append(m);
      }
      pastMeetingList.set(merged);
    }
    bool more;
    // With a total of 45 and 40 meetings listed there is more. Without a total the page's fullness
    // decides: with a limit of 20, a page of 20 means more, while one of 12 is the last, and the
    // total becomes the number listed.
    if (pastTotal() > 0) {
      more = pastMeetingList.size() < pastTotal();
    } else {
      more = loaded->items.size() >= (loaded->limit > 0 ? loaded->limit : MeetingsService::kPageSize);
      if (!more) pastTotal.set(pastMeetingList.size());
    }
    // An empty page ends the list even when the total promises more; otherwise the same gap would
    // be asked for again and again.
    if (loaded->items.isEmpty()) more = false;
    // Moves on only after a page that has a successor. A failed load leaves the number alone, so
    // the next attempt asks for the same page.
    if (more) nextPastPage = page + 1;
    hasMorePast.set(more);
  }
  isLoadingPast.set(false);
  isLoadingMorePast.set(false);
}

QList<ScheduledMeeting> MeetingsController::filteredPastMeetings() const {
  const QString query = pastSearchQuery().trimmed().toLower();
  if (query.isEmpty()) return pastMeetingList.value();
  QList<ScheduledMeeting> matches;
  for (const ScheduledMeeting& m : pastMeetingList.value()) {
    for (const QString& field : {m.title, m.hostName, m.type, m.status, idText(m)}) {
      if (field.toLower().contains(query)) {
        matches.append(m);
        // One matching field is enough; going on would add the same meeting once for each further
        // match.
        break;
      }
    }
  }
  return matches;
}

void MeetingsController::openPastSearch() { isPastSearchOpen.set(true); }

void MeetingsController::clearPastSearch() {
  pastSearchQuery.set(QString());
  isPastSearchOpen.set(false);
}

void MeetingsController::onPastSearchChanged(const QString& typed) { pastSearchQuery.set(typed); }

void MeetingsController::openMeetingDetail(const ScheduledMeeting& meeting) {
  if (!meeting.id) {
    Toast::error(textOf("couldNotLoadMeetingDetails"));
    return;
  }
  if (Navigator* navigator = Navigator::main())
    navigator->push(routePath(Routes::meetingDetail),
                    QVariantMap{{QStringLiteral("id"), *meeting.id}, {QStringLiteral("hasRecording"), meeting.hasRecording()}});
}

}  // namespace tolvane
