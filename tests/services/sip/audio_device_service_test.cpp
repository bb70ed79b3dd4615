// The audio device service over a scripted media engine and host channel: how the two device lists merge,
// what becomes of a saved choice when devices change, what reaches the engine, and how refreshes, names
// and clips behave. (audio_device_pulse_test.cpp runs it against a real sound server.)

#include "audio_device_fakes.h"
#include "engine_fixture.h"

namespace tolvane::test {
namespace {

const QString kIn = QStringLiteral("audioinput");
const QString kOut = QStringLiteral("audiooutput");

QStringList ids(const QList<AudioDevice>& devices) {
  QStringList out;
  for (const AudioDevice& d : devices) out << d.deviceId;
  return out;
}

// The service owns the engine, so the raw engine pointer is valid only until service is reset.
// host is declared before service and so outlives it, as the service's host callable needs.
class AudioDeviceServiceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto owned = std::make_unique<FakeAudioEngine>();
    engine = owned.get();
    service = std::make_unique<AudioDeviceService>(std::move(owned), host.call());
  }
  void TearDown() override {
    service.reset();
    EngineTest::TearDown();
  }
  void store(const char* key, const QString& value) {
    CacheDatasource::instance().write(QString::fromLatin1(key), Json(value.toStdString()));
  }
  QString stored(const char* key) {
    const auto value = CacheDatasource::instance().read(QString::fromLatin1(key));
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QStringLiteral("<none>");
  }
  // Starts the service; the name probe of a machine without a microphone waits on the virtual clock.
  void start() {
    bool done = false;
    // The lambda has a name because its coroutine reaches the captures through the closure object,
    // which must live until the coroutine ends.
    auto run = [&]() -> QCoro::Task<> {
      co_await service->ensureInitialized();
      done = true;
    };
    auto running = run();
    // Gives the start up to 1500 ms of virtual time in steps of 300. A start that never pauses
    // sets done at once and leaves the clock alone.
    for (int i = 0; i < 5 && !done; ++i) advance(300);
    // A failure here returns from start() only; the calling case goes on.
    ASSERT_TRUE(done);
  }
  void refresh(bool apply = true) { awaitSync(service->refreshDevices(apply)); }

  FakeAudioHost host;
  FakeAudioEngine* engine = nullptr;
  std::unique_ptr<AudioDeviceService> service;
};

// Names are compared without regard to case, repeated spaces or outer blanks. In the second row
// the alias text "USB  headset" therefore finds a2, labelled " USB Headset ". The repeated a2
// entry is dropped and the first one's label is kept, trimmed. An alias survives only when no real
// device is listed, as in the first row, and then loses its "Default (...)" wrapping.
TEST_F(AudioDeviceServiceTest, EngineListAloneDropsAliasesAndMarksTheNamedDefault) {
  struct Case {
    const char* name;
    QList<AudioDevice> engine;
    QStringList ids;
    QStringList labels;
    QString defaultId;  // the one marked default, "" for none
  };
  const QList<Case> cases = {
      {"only an alias names the default",
       {webRtcDevice("default", kOut, "Default (USB Headset)")},
       {"default"},
       {"USB Headset"},
       "default"},
      {"aliases dropped, the real device they name marked",
       {webRtcDevice("default", kOut, "Default (USB  headset)"), webRtcDevice("comm", kOut, "Communications - USB Headset"),
        webRtcDevice("a1", kOut, "Speakers"), webRtcDevice("a2", kOut, " USB Headset "), webRtcDevice("a2", kOut, "again")},
       {"a1", "a2"},
       {"Speakers", "USB Headset"},
       "a2"},
      {"no default named, none marked",
       {webRtcDevice("a1", kOut, "Speakers"), webRtcDevice("", kOut, "No id")},
       {"a1"},
       {"Speakers"},
       ""},
  };
  for (const Case& c : cases) {
    const QList<AudioDevice> list = audio_devices::fromWebRtc(c.engine, kOut);
    QStringList labels;
    QString marked;
    for (const AudioDevice& d : list) {
      labels << d.label;
      // The default mark travels in groupId. With no marked device, marked stays null, which
      // compares equal to the "" in the table.
      if (d.groupId == "default") marked = d.deviceId;
    }
    EXPECT_EQ(ids(list), c.ids) << c.name;
    EXPECT_EQ(labels, c.labels) << c.name;
    EXPECT_EQ(marked, c.defaultId) << c.name;
  }
}

TEST_F(AudioDeviceServiceTest, HostListIsPublishedWithTheEngineIdsItStandsFor) {
  // Two ways lead from a host endpoint to an engine id: "speakers" finds eng-spk by name, ignoring
  // case, while {ep-2} finds hal-2 because its halId equals that engine id.
  engine->devices = {webRtcDevice("default", kIn, "Default (Headset Mic)"), webRtcDevice("eng-mic", kIn, "Headset Mic"),
                     webRtcDevice("eng-spk", kOut, "Speakers"), webRtcDevice("hal-2", kOut, "Monitor")};
  // The last four entries must vanish: a kind that is neither input nor output, an empty id, a
  // blank label and a value that is no map.
  host.list = QVariantList{hostEndpoint("{ep-mic}", kIn, " Headset Mic ", true),
                           hostEndpoint("{ep-spk}", kOut, "speakers", true),
                           hostEndpoint("{ep-2}", kOut, "Monitor", false, "hal-2"),
                           hostEndpoint("{ep-x}", "videoinput", "Camera"),
                           hostEndpoint("", kOut, "No id"),
                           hostEndpoint("{ep-blank}", kOut, "  "),
                           QStringLiteral("not a map")};
  start();
  EXPECT_EQ(ids(service->inputDevices.value()), QStringList{"{ep-mic}"});
  EXPECT_EQ(ids(service->outputDevices.value()), (QStringList{"{ep-spk}", "{ep-2}"}));
  EXPECT_EQ(service->inputDevices.at(0).label, "Headset Mic");
  EXPECT_EQ(service->outputDevices.at(0).groupId, "default");
  // Following the default: the engine gets its own id for the host's default endpoint, found by name.
  EXPECT_EQ(engine->inputs, QStringList{"eng-mic"});
  EXPECT_EQ(engine->outputs, QStringList{"eng-spk"});
  // The star marks the default and the brackets hold the engine's id. The label keeps the host's
  // spelling, "speakers", not the engine's "Speakers".
  EXPECT_TRUE(logged("[AudioDevice] mics=*Headset Mic[eng-mic] speakers=*speakers[eng-spk], Monitor[hal-2]"));
  EXPECT_TRUE(logged("using mic=System default · Headset Mic speaker=System default · speakers"));

  // One choice lives under two ids: the host's {ep-2} is stored, while the engine is handed hal-2,
  // which is also what effectiveOutputId() reports.
  awaitSync(service->selectOutput("{ep-2}"));
  EXPECT_EQ(engine->outputs.last(), "hal-2");
  EXPECT_EQ(stored(AudioDeviceService::kOutputKey), "{ep-2}");
  EXPECT_EQ(service->effectiveOutputId(), "hal-2");
  EXPECT_TRUE(logged("[AudioDevice] speaker selected: Monitor"));
  // A clip names the host's endpoint, not the engine's id.
  EXPECT_TRUE(awaitSync(service->tryPlayOnSelectedOutput("/tmp/clip.wav")));
  EXPECT_EQ(host.arguments.last().toMap(), (QVariantMap{{"path", "/tmp/clip.wav"}, {"deviceId", "{ep-2}"}}));
}

TEST_F(AudioDeviceServiceTest, SavedChoiceFollowsItsDeviceOrFallsBackToTheDefault) {
  struct Case {
    const char* name;
    QString saved;
    QString expected;
  };
  // Host endpoints with new ids; the engine still knows the old ones.
  const QList<Case> cases = {
      {"a published id stays", "{ep-a}", "{ep-a}"},
      {"an older version's default", "default", ""},
      {"a halId becomes its endpoint", "hal-b", "{ep-b}"},
      {"an engine id carried over by its name", "old-a", "{ep-a}"},
      {"an engine id whose name two endpoints share", "old-twin", ""},
      {"nothing knows it", "gone", ""},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh service, engine and store. The framework has already run SetUp()
    // once, so tearing down first keeps the calls paired, and its own TearDown() closes the last
    // row. host is not rebuilt, which is why its list is set again for every row.
    TearDown();
    SetUp();
    // The prefix is ignored when matching, so old-a is "Desk Speaker" and becomes {ep-a}. "Twin"
    // fits both {ep-t1} and {ep-t2}, and an ambiguous name gives the default rather than a guess.
    engine->devices = {webRtcDevice("old-a", kOut, "Default - Desk Speaker"), webRtcDevice("old-twin", kOut, "Twin")};
    host.list = QVariantList{hostEndpoint("{ep-a}", kOut, "Desk Speaker"),
                             hostEndpoint("{ep-b}", kOut, "Headset", false, "hal-b"),
                             hostEndpoint("{ep-t1}", kOut, "Twin"), hostEndpoint("{ep-t2}", kOut, "twin")};
    // Must come before start(), which is when the saved choice is read.
    store(AudioDeviceService::kOutputKey, c.saved);
    start();
    EXPECT_EQ(service->selectedOutputId.value(), c.expected) << c.name;
    // The resolved id is written back, so the old one does not have to be resolved again at the
    // next start.
    EXPECT_EQ(stored(AudioDeviceService::kOutputKey), c.expected) << c.name;
  }
}

TEST_F(AudioDeviceServiceTest, UnpluggedMicrophoneIsKeptUntilOthersAreListedThenTheDefaultIsUsed) {
  engine->devices = {webRtcDevice("usb", kIn, "USB Mic"), webRtcDevice("spk", kOut, "Speakers")};
  start();
  awaitSync(service->selectInput("usb"));
  // A chosen microphone is passed as an optional sourceId; with no choice and no devices, audio is
  // plain true.
  EXPECT_EQ(service->buildMediaConstraints(),
            (QVariantMap{{"audio", QVariantMap{{"optional", QVariantList{QVariantMap{{"sourceId", "usb"}}}}}},
                         {"video", false}}));

  // No microphone at all is listed now, which is not yet taken as proof that the choice is gone.
  engine->devices = {webRtcDevice("spk", kOut, "Speakers")};
  engine->plugged();
  // Both conditions are needed: the list can already be empty while the refresh is still working
  // on the choice.
  ASSERT_TRUE(waitUntil([&] { return service->inputDevices.isEmpty() && !service->isRefreshing.value(); }));
  EXPECT_EQ(service->selectedInputId.value(), "usb");
  EXPECT_EQ(stored(AudioDeviceService::kInputKey), "usb");
  // The label is remembered from the time the device was listed, since no list holds it any more.
  EXPECT_EQ(service->selectedInputLabel(), "USB Mic");
  EXPECT_FALSE(service->effectiveInput().has_value());
  const int selections = engine->inputs.size();
  awaitSync(service->applyPreferredInput());
  // With no effective microphone there is nothing to apply, so the engine gets no call.
  EXPECT_EQ(engine->inputs.size(), selections);

  // A list that has microphones but lacks "usb" is what clears the choice, both in memory and in
  // the store.
  engine->devices = {webRtcDevice("built-in", kIn, "Built-in Mic"), webRtcDevice("spk", kOut, "Speakers")};
  refresh();
  EXPECT_EQ(service->selectedInputId.value(), "");
  EXPECT_EQ(stored(AudioDeviceService::kInputKey), "");
  EXPECT_EQ(service->effectiveInputId(), "built-in");
  EXPECT_EQ(engine->inputs.last(), "built-in");
}

// The sound server's monitors of two outputs of one kind carry one description, and their ids end alike:
// their places in the list tell them apart.
TEST_F(AudioDeviceServiceTest, NamesakesWhoseIdsEndAlikeAreNumbered) {
  // The usual suffix, the last four characters of the id, would read "(itor)" for both monitors,
  // so they get (1) and (2) instead.
  host.list = QVariantList{hostEndpoint("mic.monitor", kIn, "Monitor of Null Output", true),
                           hostEndpoint("spk.monitor", kIn, "Monitor of Null Output", false),
                           hostEndpoint("usb-0001", kIn, "Headset", false)};
  start();
  const auto& mics = service->inputDevices.value();
  QStringList names;
  for (const AudioDevice& d : mics) names << service->displayName(d);
  EXPECT_EQ(names.filter("Monitor of Null Output").size(), 2) << names.join(", ").toStdString();
  // The set drops repeats, so equal sizes mean that every shown name is distinct.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("Monitor of Null Output (1)")) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("Monitor of Null Output (2)")) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("Headset"));
}

TEST_F(AudioDeviceServiceTest, NamesAndCaptions) {
  // The maker is added only where it helps. The two headphones differ by it, giving "Headphones ·
  // Acme" and "Headphones · Zeta"; the two arrays share it, so the id's last four characters tell
  // them apart.
  host.list = QVariantList{hostEndpoint("id-1111", kOut, "Headphones", true, {}, "Acme"),
                           hostEndpoint("id-2222", kOut, "Headphones", false, {}, "Zeta"),
                           hostEndpoint("id-3333", kIn, "Array", false, {}, "Acme"),
                           hostEndpoint("id-4444", kIn, "Array", false, {}, "Acme"),
                           hostEndpoint("id-5555", kIn, "Default - Line In", true)};
  start();
  const auto& speakers = service->outputDevices.value();
  const auto& mics = service->inputDevices.value();
  EXPECT_EQ(service->displayName(speakers.at(0)), "Headphones · Acme");
  EXPECT_EQ(service->displayName(speakers.at(1)), "Headphones · Zeta");
  EXPECT_EQ(service->displayName(mics.at(0)), "Array (3333)");
  // A blank label is replaced by a word for the kind, and an id shorter than four characters is
  // shown whole.
  EXPECT_EQ(service->displayName(AudioDevice{"abc", kIn, " ", {}, false}), "Microphone (abc)");
  EXPECT_EQ(service->displayName(AudioDevice{"xyz-12345", kOut, "", {}, false}), "Speaker (2345)");
  EXPECT_EQ(service->defaultOutputCaption(), "System default · Headphones · Acme");
  // A default whose own name says so is not called "System default" twice.
  EXPECT_EQ(service->defaultInputCaption(), "Default - Line In");
}

TEST_F(AudioDeviceServiceTest, WithoutDevicesEverythingReadsSystemDefault) {
  start();
  EXPECT_EQ(service->defaultInputCaption(), "System default");
  EXPECT_EQ(service->defaultOutputCaption(), "System default");
  EXPECT_EQ(service->selectedInputLabel(), "System default");
  EXPECT_EQ(service->selectedOutputLabel(), "System default");
  EXPECT_EQ(service->buildMediaConstraints(), (QVariantMap{{"audio", true}, {"video", false}}));
  EXPECT_TRUE(logged("[AudioDevice] mics=none speakers=none"));
}

TEST_F(AudioDeviceServiceTest, RequestsDuringARefreshCollapseIntoOneMore) {
  host.holdList = true;
  engine->devices = {webRtcDevice("mic", kIn, "Mic")};
  // Asks for no selection, so that any engine call seen later must come from the further refresh.
  auto first = service->refreshDevices(false);
  settle();
  ASSERT_EQ(host.heldLists.size(), 1);
  EXPECT_TRUE(service->isRefreshing.value());
  auto a = service->refreshDevices(false);
  // The one request of the three that asks to apply. The merged refresh must honour it although a
  // request without it follows.
  auto b = service->refreshDevices(true);
  auto c = service->refreshDevices(false);
  // Ends the first refresh. The further one then starts and parks its own reply, as holdList is
  // still set, so the single held reply counted next is a new one.
  host.releaseLists();
  settle();
  ASSERT_EQ(host.heldLists.size(), 1);  // exactly one further refresh
  // Still empty, because the refresh that just ended was asked not to apply.
  EXPECT_TRUE(engine->inputs.isEmpty());
  host.releaseLists();
  settle();
  EXPECT_EQ(host.methods.count("list"), 2);
  EXPECT_EQ(engine->inputs, QStringList{"mic"});  // the further one applies the choice
  EXPECT_FALSE(service->isRefreshing.value());
}

TEST_F(AudioDeviceServiceTest, RefusedCandidateGivesWayToTheNextAndARepeatIsQuiet) {
  engine->devices = {webRtcDevice("eng-spk", kOut, "Speakers")};
  host.list = QVariantList{hostEndpoint("{ep}", kOut, "Speakers", true, "hal-spk")};
  // The candidates are tried in the order eng-spk (found by name), hal-spk (the halId), {ep} (the
  // host's id). Refusing the first leaves hal-spk as the only recorded selection.
  engine->refused = {"eng-spk"};
  start();
  EXPECT_EQ(engine->outputs, QStringList{"hal-spk"});
  EXPECT_EQ(service->effectiveOutputId(), "hal-spk");
  // hal-spk is already in use, so applying again must not select it a second time.
  awaitSync(service->applyPreferredOutput());
  EXPECT_EQ(engine->outputs, QStringList{"hal-spk"});

  engine->refused = {"eng-spk", "hal-spk", "{ep}"};
  awaitSync(service->selectOutput("{ep}"));
  // The log carries the error of the last candidate tried, which shows that all three were
  // attempted.
  EXPECT_TRUE(logged("[AudioDevice] apply output failed: NotFoundError: {ep}"));
  // Nothing was accepted: the first candidate is what a call would use.
  EXPECT_EQ(service->effectiveOutputId(), "eng-spk");
}

TEST_F(AudioDeviceServiceTest, FailingHostListLeavesTheEngineList) {
  host.listFailure = QStringLiteral("not implemented");
  // The entry without an id never reaches the published list, yet its missing name is enough to
  // trigger the capture.
  engine->devices = {webRtcDevice("mic", kIn, "Mic"), webRtcDevice("", kIn, "")};
  start();
  EXPECT_TRUE(logged("[AudioDevice] native list failed: not implemented"));
  EXPECT_EQ(ids(service->inputDevices.value()), QStringList{"mic"});
  EXPECT_EQ(engine->captures, 1);  // an unnamed device makes the names show first
}

TEST_F(AudioDeviceServiceTest, LabelProbeOpensACaptureOnceAndWaitsForTheNames) {
  engine->devices = {webRtcDevice("spk", kOut, "")};
  auto starting = service->ensureInitialized();
  settle();
  EXPECT_EQ(engine->captures, 1);
  // The host is not asked until the pause is over, so that the names have time to appear.
  EXPECT_EQ(host.methods.count("list"), 0);
  advance(300);
  EXPECT_EQ(host.methods.count("list"), 1);
  refresh();
  // The speaker still has no name, but a later refresh does not open a second capture.
  EXPECT_EQ(engine->captures, 1);
  // A second start does nothing, even while the first one runs.
  awaitSync(service->ensureInitialized());
  // The start made one listing and refresh() the second; the repeated ensureInitialized() adds
  // none.
  EXPECT_EQ(host.methods.count("list"), 2);
}

// The service can go while its start-up listing pauses for the names (a restart, the program's end): the
// listing ends then, rather than staying suspended on a timer that went with it.
TEST_F(AudioDeviceServiceTest, AServiceThatGoesDuringTheLabelPauseEndsItsListing) {
  engine->devices = {webRtcDevice("spk", kOut, "")};
  auto starting = service->ensureInitialized();
  settle();
  ASSERT_EQ(engine->captures, 1);
  // Shows that the listing really is suspended in the pause; otherwise the check after the reset
  // would prove nothing.
  ASSERT_FALSE(starting.isReady());
  service.reset();
  // Destroying the service resumes the waiting coroutine and lets it finish before reset()
  // returns, with no help from the clock.
  EXPECT_TRUE(starting.isReady());
  // Moves past the end of the pause to show that nothing left behind asks the host later.
  advance(300);
  EXPECT_EQ(host.methods.count("list"), 0);
}

TEST_F(AudioDeviceServiceTest, HostCallsBackDebouncedChangesAndOneClipEnd) {
  start();
  const int lists = host.methods.count("list");
  service->handleHostCall("devicesChanged");
  advance(150);
  // Restarts the delay. At 300 ms only 150 have passed since this second call, so nothing is
  // listed yet; at 360 ms it is 210, and one listing covers both calls. A delay that was not
  // restarted would have run out by 210 ms and failed the check at 300.
  service->handleHostCall("devicesChanged");
  advance(150);
  EXPECT_EQ(host.methods.count("list"), lists);
  advance(60);
  EXPECT_EQ(host.methods.count("list"), lists + 1);

  int finished = 0;
  // Arrives with no handler set: it must do no harm, nor be kept for the handler set next.
  service->handleHostCall("playbackFinished");
  service->onClipFinished = [&] { ++finished; };
  // The handler serves one clip: the first call uses it up, so the second is ignored and the count
  // stays at 1.
  service->handleHostCall("playbackFinished");
  service->handleHostCall("playbackFinished");
  service->handleHostCall("unknown");
  EXPECT_EQ(finished, 1);

  host.playFailure = QStringLiteral("playback_failed: Selected speaker could not play the recording");
  EXPECT_FALSE(awaitSync(service->tryPlayOnSelectedOutput("/tmp/clip.wav")));
  EXPECT_TRUE(logged("[AudioDevice] clip playback failed: playback_failed"));
  // The fake refuses "stop", and stopClip() must complete all the same.
  awaitSync(service->stopClip());
  EXPECT_EQ(host.methods.last(), "stop");
}

}  // namespace
}  // namespace tolvane::test
