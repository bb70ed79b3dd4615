#pragma once

// The voicemails left by the contact shown: the server's list for the number, their read marks and their
// transcripts.

#include "core/observable.h"
#include "models/voicemail_model.h"
#include "presentation/screens/contact_details/contact_page_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

namespace tolvane {

class ContactVoicemails : public QObject {
  Q_OBJECT
 public:
  explicit ContactVoicemails(const ContactPageContext& page, QObject* parent = nullptr);

  ObservableList<VoicemailModel> voicemails;
  // Voicemails whose transcription request is on its way.
  Observable<QSet<qint64>> transcribing;

  QCoro::Task<> fetchVoicemails();
  // Marks it read here, on the home screen and on the server; nothing when it is read already.
  QCoro::Task<> markVoicemailReadById(qint64 id);
  void applyVoicemailMedia(qint64 voicemailId, const VoicemailMedia& media);
  // Asks for a transcript; a refusal is told by a toast and leaves the voicemail as it was.
  QCoro::Task<> transcribe(VoicemailModel voicemail);

 private:
  const ContactPageContext& page_;
};

}  // namespace tolvane
