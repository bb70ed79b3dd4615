/*
 * Checks how the remote-audio sink drives its renderer, with no sound involved. A test sets the
 * observables of a scripted source, the sink reacts, and the scripted renderer writes what it was
 * asked into a log that the test compares. None of the scripted coroutines suspends, so
 * expectations can follow directly after a set. The log lives outside the renderer because the
 * renderer is handed over to the sink.
 */
#include "presentation/desktop/desktop_remote_audio_sink.h"

#include "core/utils/app_logger.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>

using namespace tolvane;

namespace {

class ScriptedSource : public RemoteAudioSource {
 public:
  Observable<rtc::StreamPtr> stream;
  Observable<CallStatus> status{CallStatus::Idle};
  Observable<QString> selected{QString("spkA")};
  QStringList present{"spkA", "spkB"};
  int preferredApplied = 0;
  QStringList gains;

  const Observable<rtc::StreamPtr>& remoteStream() const override { return stream; }
  const Observable<CallStatus>& callStatus() const override { return status; }
  const Observable<QString>& selectedOutputId() const override { return selected; }
  // Falls back to the first present device when the selected id is unknown: with spkA and spkB
  // present, "spkC" gives spkA. An empty list gives an empty string.
  QString effectiveOutputId() const override {
    return present.contains(selected.value()) ? selected.value() : present.value(0);
  }
  QCoro::Task<> applyPreferredOutput() override {
    ++preferredApplied;
    co_return;
  }
  QCoro::Task<> applyRemoteAudioGain(rtc::StreamPtr s) override {
    gains << s->id();
    co_return;
  }
};

struct RendererLog {
  QStringList sources;  // stream ids set, "-" for a clear
  QStringList outputs;
  bool failInit = false;
  // Ids for which setAudioOutput() answers false; the attempt is logged in outputs all the same.
  QStringList refused;
  // Id of the stream now attached, empty after a clear; sourceStreamId() reports it back to the
  // sink.
  std::optional<QString> current;
};

class ScriptedRenderer : public RemoteAudioRendererPort {
 public:
  explicit ScriptedRenderer(RendererLog& log) : log_(log) {}
  QCoro::Task<> initialize() override {
    if (log_.failInit) throw std::runtime_error("no audio renderer");
    co_return;
  }
  // Audio only: no video view.
  QWidget* view() override { return nullptr; }
  std::optional<QString> sourceStreamId() const override { return log_.current; }
  QCoro::Task<> setSource(rtc::StreamPtr stream) override {
    log_.current = stream ? std::optional<QString>(stream->id()) : std::nullopt;
    log_.sources << (stream ? stream->id() : QString("-"));
    co_return;
  }
  QCoro::Task<bool> setAudioOutput(QString id) override {
    log_.outputs << id;
    co_return !log_.refused.contains(id);
  }

 private:
  RendererLog& log_;
};

rtc::StreamPtr streamWithTrack(const QString& id, bool enabled = true) {
  auto stream = std::make_shared<rtc::MediaStream>(id);
  auto track = std::make_shared<rtc::MediaStreamTrack>("audio", rtc::MediaStreamTrack::Origin::Remote);
  track->setEnabled(enabled);
  stream->addTrack(track);
  return stream;
}

struct SinkFixture : ::testing::Test {
  ScriptedSource source;
  RendererLog log;
  // Declared last and so destroyed first, while the source and log it refers to still exist.
  std::unique_ptr<DesktopRemoteAudioSink> sink;

  // Separate from the fixture's construction so that a test can first set failInit, refused
  // outputs or the selection.
  void start() {
    sink = std::make_unique<DesktopRemoteAudioSink>(source, std::make_unique<ScriptedRenderer>(log));
  }
};

TEST_F(SinkFixture, StreamPlaysOnlyOnceTheCallIsEstablished) {
  start();
  EXPECT_EQ(sink->size(), QSize(1, 1));
  source.status.set(CallStatus::Ringing);
  source.stream.set(streamWithTrack("s1"));
  EXPECT_TRUE(log.sources.isEmpty()) << "early media is not played";
  source.status.set(CallStatus::Established);
  EXPECT_EQ(log.sources, QStringList{"s1"});
  EXPECT_EQ(source.gains, QStringList{"s1"});
  EXPECT_EQ(log.outputs, QStringList{"spkA"});
  EXPECT_EQ(sink->appliedOutputId(), "spkA");
}

TEST_F(SinkFixture, SameStreamIdIsNotReattachedButItsTracksAreEnabledAgain) {
  start();
  source.status.set(CallStatus::Established);
  source.stream.set(streamWithTrack("s1"));
  // A different stream object with the same id and a disabled track: attaching must go by the id,
  // yet the tracks of the new object must still be enabled.
  const rtc::StreamPtr held = streamWithTrack("s1", /*enabled=*/false);
  source.stream.set(held);
  EXPECT_EQ(log.sources, QStringList{"s1"});
  EXPECT_EQ(log.outputs, QStringList{"spkA"});
  EXPECT_TRUE(held->tracks().first()->enabled());
}

TEST_F(SinkFixture, SpeakerChangeAppliesAtOnceAndTheSameOneDoesNothing) {
  start();
  source.status.set(CallStatus::Established);
  source.stream.set(streamWithTrack("s1"));
  source.selected.set("spkB");
  source.selected.set("spkA");
  source.selected.set("spkA ");  // a different text naming no device falls back to the first: spkA again
  EXPECT_EQ(log.outputs, (QStringList{"spkA", "spkB", "spkA"}));
  EXPECT_EQ(source.preferredApplied, 3);
}

TEST_F(SinkFixture, EndedCallEmptiesTheRendererAndTheNextStreamIsRoutedAfresh) {
  start();
  source.status.set(CallStatus::Established);
  source.stream.set(streamWithTrack("s1"));
  source.status.set(CallStatus::Ended);
  EXPECT_EQ(log.sources, (QStringList{"s1", "-"}));
  EXPECT_EQ(sink->appliedOutputId(), std::nullopt);
  source.selected.set("spkB");
  EXPECT_EQ(log.outputs, QStringList{"spkA"}) << "no speaker is applied without a call";

  // The new stream arrives while the status is still Ended, so it has to wait for Established; the
  // speaker chosen between the calls is applied then.
  source.stream.set(streamWithTrack("s2"));
  source.status.set(CallStatus::Established);
  EXPECT_EQ(log.sources, (QStringList{"s1", "-", "s2"}));
  EXPECT_EQ(log.outputs, (QStringList{"spkA", "spkB"}));
}

TEST_F(SinkFixture, RefusedOutputIsLoggedAndTriedAgainAtTheNextStep) {
  log.refused = {"spkB"};
  source.selected.set("spkB");
  QStringList errors;
  setLogListener([&](const LogEvent& e) {
    if (e.message.contains("audioOutput failed")) errors << e.message;
  });
  start();
  source.status.set(CallStatus::Established);
  source.stream.set(streamWithTrack("s1"));
  EXPECT_EQ(sink->appliedOutputId(), std::nullopt);
  log.refused.clear();
  // Moving away and back makes spkB a change again; by now it is accepted, which gives spkB, spkA,
  // spkB in the log.
  source.selected.set("spkA");
  source.selected.set("spkB");
  // The listener captures the local errors list, so it is removed before the test returns.
  setLogListener(nullptr);
  EXPECT_EQ(log.outputs, (QStringList{"spkB", "spkA", "spkB"}));
  EXPECT_EQ(sink->appliedOutputId(), "spkB");
  EXPECT_EQ(errors, QStringList{"[RemoteAudioSink] renderer.audioOutput failed for spkB"});
}

TEST_F(SinkFixture, RendererThatFailsToStartStaysEmptyAndPlaysNothing) {
  log.failInit = true;
  start();
  EXPECT_FALSE(sink->isRendererReady());
  // A sink that started measures 1 by 1, as the first test shows; 0 by 0 tells a failed one apart.
  EXPECT_EQ(sink->size(), QSize(0, 0));
  source.status.set(CallStatus::Established);
  source.stream.set(streamWithTrack("s1"));
  EXPECT_TRUE(log.sources.isEmpty());
}

}  // namespace
