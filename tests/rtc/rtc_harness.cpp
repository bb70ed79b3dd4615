/*
 * Starts and drives what the media tests run against: a network namespace entered before main, a
 * tone player, a TURN server, script peers spoken to in JSON lines, and recorders for shown
 * pictures and GLib messages. Child processes start in a constructor and end in the matching
 * destructor, so each lives as long as its object. Waits are bounded, and those that expire either
 * return false or mark the test failed. AiortcPeer's calls all go through
 * JsonLineProcess::request, which keeps the Qt event loop turning while the script works.
 */
#include "rtc_harness.h"

#include "platform/rtc/media_session.h"

#include <unistd.h>

#include <glib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <QVideoFrame>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane::test {

namespace {

// Before main: move the whole program into its own network namespace, with 127.0.0.2 on its loopback, so
// ICE on loopback works, fixed ports never collide and no packet leaves the test.
struct NetworkNamespace {
  NetworkNamespace() {
    // The variable survives exec, so the second run of this constructor returns here instead of
    // re-executing without end.
    if (getenv("TOLVANE_RTC_NETNS")) return;
    setenv("TOLVANE_RTC_NETNS", "1", 1);
    // Constructors of globals run before main has its arguments, so they are read back from the
    // kernel, which ends each one with a NUL.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t start = 0; start < all.size();) {
      const size_t end = all.find('\0', start);
      args.push_back(all.substr(start, end - start));
      // For "a\0b\0" this yields "a" and "b" and stops at the end without an empty third entry. An
      // empty argument in the middle is kept, so positions do not shift.
      start = end == std::string::npos ? all.size() : end + 1;
    }
    // readlink writes no terminator; the zeroed buffer and the one byte held back supply it.
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return;
    // The shell sets the address up inside the new namespace, and only then execs the program.
    // After the script text, `sh -c` takes its next argument as $0, so the program's path lands
    // there and the rest in "$@", where the quotes keep arguments with spaces whole. The old
    // argv[0] is skipped for that reason.
    std::vector<std::string> command = {
        "unshare", "-n", "--",
        "/bin/sh", "-c", "ip link set lo up && ip addr add 127.0.0.2/8 dev lo && exec \"$0\" \"$@\"",
        exe};
    command.insert(command.end(), args.begin() + 1, args.end());
    // These pointers lead into the strings of `command`, which must not change from here on.
    // execvp needs the closing null and comes back only if it failed.
    std::vector<char*> argv;
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("unshare", argv.data());
    perror("unshare");  // stays in the shared namespace; the ICE tests will then fail loudly
  }
} networkNamespace;

}  // namespace

void runTask(QCoro::Task<void> task, int timeoutMs) {
  // The template keeps its result in an optional, which cannot hold void, so the task is wrapped
  // in one that yields true. The task is a parameter and not a capture: parameters live in the
  // coroutine's frame, while captures would go with the lambda object.
  auto wrap = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
    co_await t;
    co_return true;
  };
  runTask<bool>(wrap(std::move(task)), timeoutMs);
}

bool hears(SinkRecorder& sink, double freq) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const auto m = sink.measure(freq, 400);
    // Both limits must hold: a loud sound of another pitch fails on the tone, a faint one on the
    // level. A tone of 0.9 with an rms of 100 is a miss and takes another attempt.
    if (m.tone > 0.6 && m.rms > 300) return true;
  }
  return false;
}

bool silent(SinkRecorder& sink, double freq) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Only the level decides here. An rms between 30 and 300 satisfies neither this nor hears(),
    // so a fading tone has to drop well below the audible limit.
    if (sink.measure(freq, 400).rms < 30) return true;
  }
  return false;
}

rtc::SessionDescription gathered(rtc::PeerConnection& pc) {
  // EXPECT, not ASSERT, because the function returns a value: after a time-out it goes on to the
  // line below. The caller must have set a local description, as it is dereferenced.
  EXPECT_TRUE(waitUntil([&] { return pc.iceGatheringState() == rtc::IceGatheringState::Complete; }, 10000));
  return *pc.localDescription();
}

// GLib holds the address of this object as its handler data, so it must stay put while the handler
// is installed. The mutex guards the two lists, which any logging thread may append to while the
// test reads them.
struct GLibLogWatch::State {
  mutable std::mutex mutex;
  QStringList criticals;
  QStringList warnings;
  GLogFunc previous = nullptr;
  gpointer previousData = nullptr;
};

GLibLogWatch::GLibLogWatch() : state_(std::make_unique<State>()) {
  // It captures nothing so that it converts to GLib's plain function pointer; the state arrives
  // through `data`.
  auto handler = [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    auto* state = static_cast<State*>(data);
    // GLib passes a null domain for messages logged without one.
    const QString text = QString::fromUtf8(domain ? domain : "") + QStringLiteral(": ") + QString::fromUtf8(message);
    {
      // The lock ends with this block, before the message is passed on, so the previous handler
      // never runs under it. The level is a set of bits that can carry flags besides the severity,
      // hence the masks instead of comparisons.
      std::lock_guard lock(state->mutex);
      if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) state->criticals << text;
      if (level & G_LOG_LEVEL_WARNING) state->warnings << text;
    }
    if (state->previous) state->previous(domain, level, message, state->previousData);
  };
  state_->previous = g_log_set_default_handler(handler, state_.get());
}

// Watches have to end in the reverse order of their creation. Each puts back the handler it found,
// and an inner one that outlived the outer would reinstall a handler whose State is gone.
GLibLogWatch::~GLibLogWatch() {
  g_log_set_default_handler(state_->previous ? state_->previous : g_log_default_handler,
                            state_->previous ? state_->previousData : nullptr);
}

QStringList GLibLogWatch::criticals() const {
  std::lock_guard lock(state_->mutex);
  return state_->criticals;
}

QStringList GLibLogWatch::warnings() const {
  std::lock_guard lock(state_->mutex);
  return state_->warnings;
}

bool callPipelinesGone(int timeoutMs) {
  return waitUntil([] { return rtc::MediaSession::liveCount() == 0; }, timeoutMs);
}

ToneSource::ToneSource(const QString& sink, double freq) {
  process_.start(QStringLiteral("gst-launch-1.0"),
                 {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("is-live=true"),
                  QStringLiteral("wave=sine"), QStringLiteral("volume=0.3"),
                  QStringLiteral("freq=") + QString::number(freq), QStringLiteral("!"), QStringLiteral("audioconvert"),
                  QStringLiteral("!"), QStringLiteral("pulsesink"), QStringLiteral("device=") + sink});
  // This shows that the process runs, not that sound flows yet; a test that needs the tone still
  // has to wait for it, as hears() does.
  process_.waitForStarted(3000);
}

ToneSource::~ToneSource() {
  process_.kill();
  process_.waitForFinished(2000);
}

TurnServer::TurnServer() {
  const QStringList args = {QStringLiteral("-n"),
                            QStringLiteral("--listening-ip=127.0.0.1"),
                            QStringLiteral("--relay-ip=127.0.0.1"),
                            QStringLiteral("--listening-port=3478"),
                            QStringLiteral("--lt-cred-mech"),
                            QStringLiteral("--user=") + user() + QLatin1Char(':') + password(),
                            QStringLiteral("--realm=tolvane.test"),
                            QStringLiteral("--no-tls"),
                            QStringLiteral("--no-dtls"),
                            QStringLiteral("--no-cli"),
                            QStringLiteral("--allow-loopback-peers"),
                            QStringLiteral("--log-file=stdout"),
                            QStringLiteral("--pidfile=") + dir_.path() + QStringLiteral("/turn.pid"),
                            QStringLiteral("--userdb=") + dir_.path() + QStringLiteral("/turn.db")};
  // Has to be set before start to take effect. The server logs to its stdout, which thus ends up
  // in the file.
  process_.setStandardOutputFile(dir_.path() + QStringLiteral("/turn.log"));
  process_.start(QStringLiteral("turnserver"), args);
  ok_ = process_.waitForStarted(5000);
  // Listening once the port answers a bind of our own.
  if (ok_) {
    // A started process need not have opened its port, so `ss` is polled until its list of
    // listening UDP sockets shows the address. If it does not within 8 s, ok() is false, and the
    // destructor still stops the process.
    ok_ = waitUntil(
        [] {
          QProcess ss;
          ss.start(QStringLiteral("ss"), {QStringLiteral("-lun")});
          ss.waitForFinished(2000);
          return ss.readAll().contains("127.0.0.1:3478");
        },
        8000);
  }
}

TurnServer::~TurnServer() {
  process_.terminate();
  // A polite end first, then a forced one after 3 s. The last wait collects the killed process.
  if (!process_.waitForFinished(3000)) process_.kill();
  process_.waitForFinished(1000);
}

JsonLineProcess::JsonLineProcess(const QString& script, const QStringList& arguments, const QString& interpreter)
    : script_(script) {
  // The script's stderr goes straight to the test's own, so tracebacks are seen and stdout carries
  // nothing but replies to parse.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(interpreter, QStringList{sourcePath(script)} + arguments);
  process_.waitForStarted(5000);
}

JsonLineProcess::~JsonLineProcess() {
  if (process_.state() == QProcess::Running) {
    process_.write("{\"cmd\":\"quit\"}\n");
    if (!process_.waitForFinished(3000)) process_.kill();
  }
  process_.waitForFinished(1000);
}

// Replies carry no number: the first complete line is taken as the answer, so the script must
// print exactly one line per command. If the script dies or the time runs out, the test is marked
// failed and the reply is an empty object, from which callers then read an empty SDP.
QJsonObject JsonLineProcess::request(const QJsonObject& command, int timeoutMs) {
  process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
  QElapsedTimer t;
  t.start();
  while (!buffer_.contains('\n')) {
    if (t.elapsed() > timeoutMs || process_.state() != QProcess::Running) {
      ADD_FAILURE() << "no reply from " << script_.toStdString() << " to "
                    << QJsonDocument(command).toJson().toStdString();
      return {};
    }
    // Work queued on this thread, such as that of our own peer connection, goes on while the
    // script is busy. Slots can therefore run in the middle of a request.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    process_.waitForReadyRead(10);
    buffer_ += process_.readAllStandardOutput();
  }
  // A read may bring more than one line. From `{"a":1}` with its newline and `{"b"`, the first
  // seven bytes are parsed and `{"b"` waits for its rest.
  const int nl = int(buffer_.indexOf('\n'));
  const QJsonObject reply = QJsonDocument::fromJson(buffer_.left(nl)).object();
  buffer_.remove(0, nl + 1);
  if (reply.contains(QStringLiteral("error")))
    ADD_FAILURE() << script_.toStdString() << ": " << reply.value(QStringLiteral("error")).toString().toStdString();
  return reply;
}

namespace {

QStringList aiortcArguments(double sendFreq, double expectFreq, bool viaTurn, bool offerVideo) {
  QStringList args = {QStringLiteral("--freq"), QString::number(sendFreq), QStringLiteral("--expect"),
                      QString::number(expectFreq)};
  if (viaTurn) {
    args << QStringLiteral("--turn") << TurnServer::url() << QStringLiteral("--user") << TurnServer::user()
         << QStringLiteral("--password") << TurnServer::password();
  }
  if (offerVideo) args << QStringLiteral("--video");
  return args;
}

}  // namespace

AiortcPeer::AiortcPeer(double sendFreq, double expectFreq, bool viaTurn, bool offerVideo)
    : JsonLineProcess(QStringLiteral("tests/doubles/rtc/aiortc_peer.py"),
                      aiortcArguments(sendFreq, expectFreq, viaTurn, offerVideo)) {}

QString AiortcPeer::offer(const QString& direction) {
  return request({{"cmd", "offer"}, {"direction", direction}}).value(QStringLiteral("sdp")).toString();
}

QString AiortcPeer::freshOffer(bool video) {
  return request({{"cmd", "offer"}, {"fresh", true}, {"video", video}}).value(QStringLiteral("sdp")).toString();
}

QString AiortcPeer::answer(const QString& offer, const QString& direction) {
  return request({{"cmd", "answer"}, {"sdp", offer}, {"direction", direction}}).value(QStringLiteral("sdp")).toString();
}

void AiortcPeer::accept(const QString& answer) {
  request({{"cmd", "accept"}, {"sdp", answer}});
}

QJsonObject AiortcPeer::listen(int ms) {
  // The script answers only after it has listened for `ms`, so the time-out grows with it:
  // listen(8000) waits up to 18 s, where the default would give up at 15.
  return request({{"cmd", "listen"}, {"ms", ms}}, ms + 10000);
}

QJsonObject AiortcPeer::watch(int ms) {
  return request({{"cmd", "watch"}, {"ms", ms}}, ms + 10000);
}

PictureRecorder::PictureRecorder(const rtc::TrackPtr& track) {
  renderer_.setVideoSink(&sink_);
  renderer_.setTrack(track);
  QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& shown) {
    // Mapping needs a frame that is not const; the copy shares the pixels. A frame that cannot be
    // mapped is not counted.
    QVideoFrame frame = shown;
    if (!frame.map(QVideoFrame::ReadOnly)) return;
    QByteArray coarse;
    const uchar* luma = frame.bits(0);
    // Takes every eighth pixel of every eighth row of the first plane and reduces it to eight
    // levels: 320x240 gives 40 x 30 = 1200 samples, and lumas of 100 and 110 both become 3. Rows
    // are found by bytesPerLine, as they may be padded beyond the width.
    for (int y = 0; y < frame.height(); y += 8) {
      for (int x = 0; x < frame.width(); x += 8) coarse += char(luma[y * frame.bytesPerLine(0) + x] / 32);
    }
    frame.unmap();
    ++frames_;
    digests_.insert(qHash(coarse));
    size_ = frame.size();
  });
}

void PictureRecorder::reset() {
  frames_ = 0;
  digests_.clear();
  size_ = {};
}

bool PictureRecorder::sees(int frames, int distinct, int timeoutMs) {
  // A frozen picture shown again raises frames_ but leaves one digest, so asking for two or more
  // distinct ones demands motion.
  return waitUntil([&] { return frames_ >= frames && int(digests_.size()) >= distinct; }, timeoutMs);
}

rtc::TrackPtr testPattern(int width, int height, int fps) {
  auto t = std::make_shared<rtc::MediaStreamTrack>(QStringLiteral("video"), rtc::MediaStreamTrack::Origin::Local,
                                                   QStringLiteral("test pattern"));
  rtc::VideoSourceChoice choice;
  choice.kind = rtc::VideoSourceChoice::Kind::TestPattern;
  choice.maxWidth = width;
  choice.maxHeight = height;
  choice.maxFps = fps;
  t->setVideoSource(choice);
  return t;
}

rtc::Configuration loopbackConfig() {
  rtc::Configuration c;
  // This address exists only once the program runs in its own namespace, where the re-execution
  // added it to lo.
  c.localAddresses = {kLoopbackAddress};
  return c;
}

rtc::TrackPtr microphone(const QString& device, bool processing) {
  auto t =
      std::make_shared<rtc::MediaStreamTrack>(QStringLiteral("audio"), rtc::MediaStreamTrack::Origin::Local, device);
  t->setDeviceId(device);
  // With `processing` true the track keeps its own defaults.
  if (!processing) t->setProcessing({false, false, false});
  return t;
}

}  // namespace tolvane::test
