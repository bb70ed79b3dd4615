/*
 * Feeds the call's remote stream to an audio renderer from inside a tiny widget. The constructor
 * starts the renderer and the watches; stream and status changes lead to attachRemoteAudio, a new
 * speaker choice to applySpeakerOutput. Both return at once until ready_ is set, so initRenderer
 * ends by attaching whatever arrived meanwhile. appliedOutput_ is the output set for the present
 * source and is cleared when the source changes.
 */
#include "presentation/desktop/desktop_remote_audio_sink.h"

#include "core/utils/app_logger.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>

#include <stdexcept>

namespace tolvane {
DesktopRemoteAudioSink::DesktopRemoteAudioSink(RemoteAudioSource& source,
                                               std::unique_ptr<RemoteAudioRendererPort> renderer, QWidget* parent)
    : QWidget(parent), source_(source), renderer_(std::move(renderer)) {
  setObjectName(QStringLiteral("DesktopRemoteAudioSink"));
  // The sink lies above the pages, so clicks must pass through to them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFixedSize(0, 0);
  initRenderer();
  watches_ << watch(&source_.remoteStream(), this, [this] { attachRemoteAudio(); })
           << watch(&source_.callStatus(), this, [this] { attachRemoteAudio(); })
           << watch(&source_.selectedOutputId(), this, [this] { applySpeakerOutput(); });
}

DesktopRemoteAudioSink::~DesktopRemoteAudioSink() {
  for (const auto& connection : watches_) disconnect(connection);
  if (ready_ && renderer_->sourceStreamId()) (void)renderer_->setSource(nullptr);
}

bool DesktopRemoteAudioSink::isEstablished() const {
  return source_.callStatus().value() == CallStatus::Established;
}

QCoro::Task<> DesktopRemoteAudioSink::initRenderer() {
  const QPointer<DesktopRemoteAudioSink> self(this);
  std::optional<QString> failure;
  try {
    co_await renderer_->initialize();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  if (failure) {
    logError(QStringLiteral("[RemoteAudioSink] renderer init failed: %1").arg(*failure));
    // Only the constructor starts the renderer, so after a failure ready_ stays false and this
    // sink plays nothing.
    co_return;
  }
  ready_ = true;
  setFixedSize(1, 1);
  if (QWidget* view = renderer_->view()) {
    // Present for the renderer, seen by nobody: the box is one pixel and the view fully transparent.
    view->setParent(this);
    view->setGeometry(0, 0, 1, 1);
    auto* transparent = new QGraphicsOpacityEffect(view);
    transparent->setOpacity(0);
    view->setGraphicsEffect(transparent);
    view->show();
  }
  co_await attachRemoteAudio();
}

QCoro::Task<> DesktopRemoteAudioSink::attachRemoteAudio() {
  if (!ready_) co_return;
  const QPointer<DesktopRemoteAudioSink> self(this);
  const rtc::StreamPtr stream = source_.remoteStream().value();
  // A stream that arrives while the call still rings is not played yet; the change to Established
  // runs this again.
  if (!stream || !isEstablished()) {
    if (renderer_->sourceStreamId()) co_await renderer_->setSource(nullptr);
    if (self) appliedOutput_.reset();
    co_return;
  }
  // Done ahead of the same-stream check, so the tracks of a stream already attached are enabled
  // again too.
  for (const rtc::TrackPtr& track : stream->tracks()) track->setEnabled(true);
  if (renderer_->sourceStreamId() == stream->id()) co_return;
  std::optional<QString> failure;
  try {
    co_await renderer_->setSource(stream);
    if (!self) co_return;
    co_await source_.applyRemoteAudioGain(stream);
    if (!self) co_return;
    // Without this, an unchanged speaker id would count as applied and the new source would never
    // be routed to it.
    appliedOutput_.reset();
    co_await applySpeakerOutput();
    if (self) logInfo("[RemoteAudioSink] remote audio attached");
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure) logError(QStringLiteral("[RemoteAudioSink] setSrcObject failed: %1").arg(*failure));
}

QCoro::Task<> DesktopRemoteAudioSink::applySpeakerOutput() {
  if (!ready_ || !renderer_->sourceStreamId() || !isEstablished()) co_return;
  const QPointer<DesktopRemoteAudioSink> self(this);
  const QString id = source_.effectiveOutputId();
  if (id.isEmpty() || appliedOutput_ == id) co_return;
  co_await source_.applyPreferredOutput();
  if (!self) co_return;
  const bool applied = co_await renderer_->setAudioOutput(id);
  if (!self) co_return;
  // Recorded only on success, so the next change of speaker or stream tries again.
  if (applied)
    appliedOutput_ = id;
  else
    logError(QStringLiteral("[RemoteAudioSink] renderer.audioOutput failed for %1").arg(id));
}

}  // namespace tolvane
