#pragma once

// The contact page's controller against the backend double: Avery (organisation 7, line 11) with the rights
// to read and send texts and to read calls and voicemails; three demo contacts of whom the first two have
// calls, voicemails and a conversation on line 11; a player that records what it was asked to do; the
// current call and the app-wide call records as observables the case sets.

#include "platform/media/audio_player.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "ui/contacts/contacts_fixture.h"

namespace tolvane::test {

class RecordingPlayer : public media::AudioPlayer {
 public:
  QStringList calls;
  void play(const QUrl& url) override { calls << QStringLiteral("play ") + url.toString(); }
  void pause() override { calls << QStringLiteral("pause"); }
  void resume() override { calls << QStringLiteral("resume"); }
  void stop() override { calls << QStringLiteral("stop"); }
  void seek(std::chrono::milliseconds p) override { calls << QStringLiteral("seek %1").arg(p.count()); }
};

inline QStringList contactPageRights() {
  QStringList rights = kContactRights;
  rights << kEveryRead;
  return rights;
}

class ContactDetailsTest : public ContactsListTest {
 protected:
  void SetUp() override {
    ContactsListTest::SetUp();
    signInAs(contactsUser(contactPageRights()));
    backend.control("POST", QStringLiteral("/messaging/contacts"), {{"org", 7}, {"demo", 3}});
    const Json seeded = backend.control("POST", QStringLiteral("/messaging/contact-activity"),
                                        {{"organization_id", 7}, {"user_id", 101}, {"count", 2}, {"did_id", 11}});
    ASSERT_TRUE(seeded.value("ok", false)) << seeded.dump();
  }
  void TearDown() override {
    waitUntil([] { return ApiDatasource::instance().requestsInFlight() == 0; });
    settleEvents();
    page.reset();
    settleEvents();
    ContactsListTest::TearDown();
  }

  static ContactModel demoContact(int index) {
    ContactModel c;
    c.id = 9000 + index;
    c.organizationId = 7;
    c.name = QStringLiteral("Demo %1").arg(index);
    c.phoneNumber = QStringLiteral("+1512555%1").arg(1000 + index, 4, 10, QLatin1Char('0'));
    return c;
  }

  ContactDetailsController& open(std::optional<ContactModel> contact) {
    auto recording = std::make_unique<RecordingPlayer>();
    player = recording.get();
    page = std::make_unique<ContactDetailsController>(user, std::move(recording),
                                                      ContactDetailsArguments{.contact = contact});
    page->ports.call = [this](const QString& number) { actions << QStringLiteral("call ") + number; };
    page->ports.callState = [this] { return &callState; };
    page->ports.callRecords = [this] { return &appCallRecords; };
    page->start();
    return *page;
  }
  void settleLoads() {
    ASSERT_TRUE(waitUntil([&] {
      return !page->timeline().isLoadingActivity.value() && ApiDatasource::instance().requestsInFlight() == 0;
    }));
    settleEvents();
  }
  int requestCount(const QString& path) { return static_cast<int>(backend.requestsTo(path).size()); }
  static QString orgPath(const char* tail) { return QStringLiteral("/api/organization/7") + QString::fromLatin1(tail); }

  // The telephony engine's current call and call-record list, as the page watches them.
  Observable<AppCallState> callState;
  Observable<QList<CdrModel>> appCallRecords;
  std::unique_ptr<ContactDetailsController> page;
  RecordingPlayer* player = nullptr;
};

}  // namespace tolvane::test
