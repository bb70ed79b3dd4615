/*
 * Holds the voicemail list of the contact page and changes single entries by id when they are read
 * or transcribed. Requests are awaited, so the object may be gone or the contact changed when a
 * reply comes; a QPointer and the page's ticket guard against that. markVoicemailReadById()
 * touches no member after its await and needs neither.
 */
#include "presentation/screens/contact_details/contact_voicemails.h"

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/screens/home/home_controller.h"
#include "services/messaging/inbox_service.h"

#include <QPointer>

#include <exception>

namespace tolvane {

ContactVoicemails::ContactVoicemails(const ContactPageContext& page, QObject* parent) : QObject(parent), page_(page) {}

QCoro::Task<> ContactVoicemails::fetchVoicemails() {
  const quint64 ticket = page_.ticket();
  QPointer<ContactVoicemails> self(this);
  try {
    const auto reply = co_await InboxService::instance().getVoicemailsByPhoneNumber(page_.contact.value().phoneNumber);
    // self is tested first, since page_ is read through this object. A reply for a contact no
    // longer shown is dropped.
    if (!self || !page_.stillShowing(ticket)) co_return;
    if (reply.success && reply.data) voicemails.set(*reply.data);
  } catch (const std::exception& e) {
    logError("[ContactDetails] Failed to fetch voicemails", {.error = describeException(e)});
  }
}

QCoro::Task<> ContactVoicemails::markVoicemailReadById(qint64 id) {
  const QList<VoicemailModel>& list = voicemails.value();
  const auto it = std::find_if(list.begin(), list.end(), [id](const VoicemailModel& v) { return v.id == id; });
  // Ends before the request, so marking the same voicemail again costs nothing.
  if (it == list.end() || it->read) co_return;
  // The entry changes before the server answers, and a failed request is only logged: the local
  // mark stays.
  voicemails.replace(it - list.begin(), it->copyWith({.read = true}));
  if (auto* home = Registry::instance().find<HomeController>()) home->applyVoicemailRead(id);
  try {
    co_await InboxService::instance().markVoicemailRead(id);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[ContactDetails] Failed to mark voicemail %1 as read").arg(id), {.error = describeException(e)});
  }
}

void ContactVoicemails::applyVoicemailMedia(qint64 voicemailId, const VoicemailMedia& media) {
  const QList<VoicemailModel>& list = voicemails.value();
  const auto it = std::find_if(list.begin(), list.end(), [&](const VoicemailModel& v) { return v.id == voicemailId; });
  // Searched anew by id, as the list may have been replaced during the request; an id no longer
  // there is ignored.
  if (it != list.end()) voicemails.replace(it - list.begin(), it->mergeMedia(media));
}

QCoro::Task<> ContactVoicemails::transcribe(VoicemailModel voicemail) {
  // The last test stops a second request for a voicemail while its first is running.
  if (voicemail.media.isEmpty() || !voicemail.media.first().id || transcribing.value().contains(voicemail.id)) co_return;
  const VoicemailMedia media = voicemail.media.first();
  QPointer<ContactVoicemails> self(this);
  auto busy = transcribing.value();
  busy.insert(voicemail.id);
  transcribing.set(busy);
  try {
    const VoicemailMedia updated = co_await InboxService::instance().transcribeVoicemail(
        voicemail.id, *media.id, media.transcriptionStatus == QLatin1String("failed"));
    if (self) applyVoicemailMedia(voicemail.id, updated);
  } catch (const DataException& e) {
    if (self) {
      if (e.code() == 403)
        ToastPresenter::current().error(textOf("turnOnVoicemailToTextTitle"), textOf("turnOnVoicemailToTextHint"));
      else if (e.code() == 502)
        ToastPresenter::current().error(textOf("transcriptionFailed"), textOf("transcriptionTryAgain"));
      else
        ToastPresenter::current().error(textOf("transcriptionFailed"), e.message());
    }
  } catch (const std::exception& e) {
    if (self) ToastPresenter::current().error(textOf("transcriptionFailed"), QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  // Read again, because other requests may have changed the set during the wait. If 4 starts and
  // then 7, the set is {4, 7} when 4 returns, while the old copy holds only 4; writing that back
  // would lose 7.
  busy = transcribing.value();
  busy.remove(voicemail.id);
  transcribing.set(busy);
}

}  // namespace tolvane
