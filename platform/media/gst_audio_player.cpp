/*
 * Plays one URL at a time through a playbin pipeline and turns its bus messages into player
 * states. The sync handler runs on whichever thread posts a message, copies out what is needed and
 * queues a call to the player's own thread. There the generation check drops messages of an older
 * pipeline before they touch state, timer or pipeline. While the clip plays, a timer polls
 * duration and position, and signals go out when a value changed. Starting again, stopping, a
 * playback error and destruction all pass through the same teardown.
 */
#include "platform/media/gst_audio_player.h"

#include "platform/rtc/gst_support.h"

#include <QPointer>

#include <gio/gio.h>
#include <gst/gst.h>

#include <stdexcept>

namespace tolvane::media {

namespace {

using std::chrono::milliseconds;

// The bus handler's view of the player: which pipeline it belongs to, so that messages of a pipeline that
// has since been replaced are dropped on arrival.
struct BusTarget {
  QPointer<GstAudioPlayer> player;
  quint64 generation;
};

// Counts from 1, which leaves 0 free to mean no pipeline.
quint64 nextGeneration() {
  static quint64 counter = 0;
  return ++counter;
}

milliseconds toMs(gint64 ns) { return milliseconds(ns / GST_MSECOND); }

}  // namespace

GstAudioPlayer::GstAudioPlayer(QString caFile, QString sinkDevice, QObject* parent)
    : AudioPlayer(parent), caFile_(std::move(caFile)), sinkDevice_(std::move(sinkDevice)) {
  poller_.setInterval(200);
  connect(&poller_, &QTimer::timeout, this, &GstAudioPlayer::poll);
}

GstAudioPlayer::~GstAudioPlayer() { teardown(); }

void GstAudioPlayer::play(const QUrl& url) {
  teardown();
  rtc::ensureGstreamer();
  pipeline_ = rtc::makeElement("playbin");
  g_object_set(pipeline_, "uri", url.toString(QUrl::FullyEncoded).toUtf8().constData(), nullptr);
  // A URL with a video stream or cover image opens no window, since its frames go to a sink that
  // discards them.
  g_object_set(pipeline_, "video-sink", rtc::makeElement("fakesink"), nullptr);
  if (!sinkDevice_.isEmpty()) {
    GstElement* sink = rtc::makeElement("pulsesink");
    g_object_set(sink, "device", sinkDevice_.toUtf8().constData(), nullptr);
    g_object_set(pipeline_, "audio-sink", sink, nullptr);
  }
  if (!caFile_.isEmpty()) {
    g_signal_connect_data(
        pipeline_, "source-setup",
        G_CALLBACK(+[](GstElement*, GstElement* source, gpointer file) {
          // Sources without TLS, such as a local file's, lack this property, and setting it on
          // them would log a warning.
          if (!g_object_class_find_property(G_OBJECT_GET_CLASS(source), "tls-database")) return;
          GError* error = nullptr;
          GTlsDatabase* anchors = g_tls_file_database_new(static_cast<const char*>(file), &error);
          if (!anchors) {
            g_clear_error(&error);
            return;  // the source keeps the system's authorities and refuses the deployment's own
          }
          // The source takes its own reference to the database, so the local one is released next.
          g_object_set(source, "tls-database", anchors, "ssl-strict", TRUE, nullptr);
          g_object_unref(anchors);
        }),
        g_strdup(caFile_.toUtf8().constData()), +[](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
  }

  const quint64 generation = nextGeneration();
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(
      bus,
      +[](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
        auto* target = static_cast<BusTarget*>(data);
        const int type = GST_MESSAGE_TYPE(message);
        QString text;
        int newState = -1;
        bool forward = true;
        if (type == GST_MESSAGE_ERROR) {
          GError* error = nullptr;
          gst_message_parse_error(message, &error, nullptr);
          text = QString::fromUtf8(error ? error->message : "playback error");
          g_clear_error(&error);
        } else if (type == GST_MESSAGE_STATE_CHANGED) {
          // Each element inside the playbin reports its own state changes; the pipeline's alone
          // stand for playback as a whole.
          forward = GST_IS_PIPELINE(GST_MESSAGE_SRC(message));
          if (forward) {
            GstState state;
            gst_message_parse_state_changed(message, nullptr, &state, nullptr);
            newState = state;
          }
        } else if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_DURATION_CHANGED && type != GST_MESSAGE_ASYNC_DONE) {
          forward = false;
        }
        // Every message is dropped here, so released here; what the player needs was copied out above.
        gst_message_unref(message);
        if (!forward) return GST_BUS_DROP;
        if (GstAudioPlayer* player = target->player.data()) {
          const quint64 generation = target->generation;
          QPointer<GstAudioPlayer> guard(player);
          QMetaObject::invokeMethod(
              player,
              [guard, generation, type, text, newState] {
                if (guard) guard->onBusMessage(generation, type, text, newState);
              },
              Qt::QueuedConnection);
        }
        return GST_BUS_DROP;
      },
      new BusTarget{this, generation}, +[](gpointer data) { delete static_cast<BusTarget*>(data); });
  gst_object_unref(bus);
  generation_ = generation;

  // Covers failures known at once; later ones arrive as error messages on the bus.
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    teardown();
    throw std::runtime_error("the audio address cannot be opened");
  }
}

void GstAudioPlayer::onBusMessage(quint64 generation, int type, const QString& text, int newState) {
  if (generation != generation_) return;  // a pipeline that has since been replaced
  switch (type) {
    case GST_MESSAGE_ERROR:
      teardown();
      setState(PlayerState::idle);
      Q_EMIT failed(text);
      return;
    case GST_MESSAGE_EOS:
      // Takes a last reading before the timer stops, so the position is as close to the end as the
      // pipeline reports when completed goes out.
      poll();
      poller_.stop();
      // The pause posts a state change too, but by the time it is handled the state is completed,
      // so the check for playing below ignores it.
      if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_PAUSED);
      setState(PlayerState::completed);
      return;
    case GST_MESSAGE_STATE_CHANGED:
      if (newState == GST_STATE_PLAYING) {
        poller_.start();
        poll();
        setState(PlayerState::playing);
      } else if (newState == GST_STATE_PAUSED && state_ == PlayerState::playing) {
        setState(PlayerState::paused);
      }
      return;
    default:
      // Duration-changed and async-done messages land here; the latter follows a finished flushing
      // seek, so the new position shows before the next timer tick.
      poll();
  }
}

void GstAudioPlayer::poll() {
  if (!pipeline_) return;
  gint64 value = 0;
  if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &value) && value >= 0 && toMs(value) != duration_) {
    duration_ = toMs(value);
    Q_EMIT durationChanged(duration_);
  }
  if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &value) && value >= 0 && toMs(value) != position_) {
    position_ = toMs(value);
    Q_EMIT positionChanged(position_);
  }
}

void GstAudioPlayer::pause() {
  if (!pipeline_ || state_ != PlayerState::playing) return;
  // The state changes once the pipeline reports paused, not here.
  gst_element_set_state(pipeline_, GST_STATE_PAUSED);
}

void GstAudioPlayer::resume() {
  if (!pipeline_ || state_ != PlayerState::paused) return;
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

void GstAudioPlayer::stop() {
  teardown();
  setState(PlayerState::idle);
}

void GstAudioPlayer::seek(milliseconds position) {
  if (!pipeline_) return;
  // Key-unit seeking lands on a nearby sync point, which is quick but may differ from the position
  // asked for.
  gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                          gint64(position.count()) * GST_MSECOND);
}

void GstAudioPlayer::setState(PlayerState state) {
  if (state_ == state) return;
  state_ = state;
  Q_EMIT stateChanged(state);
}

void GstAudioPlayer::teardown() {
  poller_.stop();
  // Messages already queued carry a number from 1 up, so the check in onBusMessage drops them.
  generation_ = 0;
  rtc::releasePipeline(pipeline_);
  duration_ = position_ = milliseconds(0);
}

}  // namespace tolvane::media
