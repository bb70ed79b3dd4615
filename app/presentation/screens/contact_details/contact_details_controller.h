#pragma once

// One contact's page: the contact shown and the parts that show what is known about its number, the calls
// (kept live from the telephony engine and the realtime socket), the voicemails and their player, the SMS
// conversation and its sending, the timeline with its search and the contact sheet's saving. One controller
// may show contact after contact: every part's load and send checks, after each wait, that the contact it
// started for is still the one shown.

#include "core/observable.h"
#include "models/contact_model.h"
#include "models/user_model.h"
#include "presentation/screens/contact_details/contact_call_history.h"
#include "presentation/screens/contact_details/contact_details_ports.h"
#include "presentation/screens/contact_details/contact_editor.h"
#include "presentation/screens/contact_details/contact_page_context.h"
#include "presentation/screens/contact_details/contact_sms_thread.h"
#include "presentation/screens/contact_details/contact_timeline.h"
#include "presentation/screens/contact_details/contact_voicemail_player.h"
#include "presentation/screens/contact_details/contact_voicemails.h"
#include "presentation/screens/conversations/contact_details_arguments.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace tolvane {

namespace media {
class AudioPlayer;
}

class ContactDetailsController : public QObject {
  Q_OBJECT
 public:
  ContactDetailsController(const Observable<std::optional<UserModel>>& user, std::unique_ptr<media::AudioPlayer> player,
                           ContactDetailsArguments arguments = {}, QObject* parent = nullptr);
  // The signed-in user and a player trusting the configured authorities.
  explicit ContactDetailsController(ContactDetailsArguments arguments, QObject* parent = nullptr);
  ~ContactDetailsController() override;

  Observable<ContactModel> contact;
  ContactDetailsPorts ports;

  // The page's parts, each with its own state.
  ContactCallHistory& history() { return history_; }
  const ContactCallHistory& history() const { return history_; }
  ContactVoicemails& voicemails() { return voicemails_; }
  const ContactVoicemails& voicemails() const { return voicemails_; }
  ContactVoicemailPlayer& player() { return player_; }
  const ContactVoicemailPlayer& player() const { return player_; }
  ContactSmsThread& sms() { return sms_; }
  const ContactSmsThread& sms() const { return sms_; }
  ContactEditor& editor() { return editor_; }
  const ContactEditor& editor() const { return editor_; }
  ContactTimeline& timeline() { return timeline_; }
  const ContactTimeline& timeline() const { return timeline_; }

  // Binds the listeners and starts the first loads.
  void start();
  // Applies a composer focus asked for by the route once the page is on screen.
  void onReady();

  QCoro::Task<> showContact(ContactModel next, bool focusComposer);
  // Loads the calls, voicemails and texts of the contact anew; the timeline is rebuilt once at the end.
  QCoro::Task<> fetchActivity();
  bool isSavedContact() const { return page_.isSavedContact(); }
  // The signed-in user's id: the account whose conversation the page shows.
  std::optional<qint64> accountUserId() const { return page_.accountUserId(); }
  // Calls the contact (the call tiles and the narrow header).
  void makeCall();

 private:
  void bindSocketListeners();
  void onActiveOfficeChanged();

  const Observable<std::optional<UserModel>>& user_;
  ContactDetailsArguments arguments_;
  // Declared before the parts, which hold it: it outlives them.
  ContactPageContext page_;
  ContactCallHistory history_;
  ContactVoicemails voicemails_;
  ContactVoicemailPlayer player_;
  ContactSmsThread sms_;
  ContactEditor editor_;
  ContactTimeline timeline_;
  bool pendingComposerFocus_ = false;
  bool started_ = false;
  std::optional<qint64> lastActiveOfficeId_;
};

}  // namespace tolvane
